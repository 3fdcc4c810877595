#pragma once
// The skin kit: what draws the program's windows in a skin. On Linux it is a part of the Qt
// program; on Windows an adapter speaks the calls of the kit's library, which is bound by name.
namespace qerith {

struct Skin;

class SkinKit {
 public:
  virtual ~SkinKit() = default;
  // Draws the program's windows in the skin from now on; a kit that cannot be had leaves them
  // as they are. The first call makes the kit ready and attaches it.
  virtual void Apply(const Skin& skin) = 0;
};

}  // namespace qerith
