#pragma once
// The skin kit: the module that draws the program's windows in a skin. Its two functions keep
// the kit's own names and arguments. On Linux the kit is a module of the Qt program; on
// Windows it is a library that is bound by name.
#include <cstdint>

namespace qerith {

class SkinKit {
 public:
  virtual ~SkinKit() = default;
  // Makes sure the kit can be loaded (Windows writes its embedded module when it is missing).
  virtual void PrepareModule() {}
  // Attaches the kit to the program's windows. Called first; the result is ignored.
  virtual int SkinH_Attach() = 0;
  // Hands the kit a skin block: its bytes, their count, an empty text and three zeros.
  // Afterwards the windows are drawn in that skin. The result is ignored.
  virtual int SkinH_AttachRes(const std::uint8_t* data, int size, const char* password, int a, int b, int c) = 0;
};

}  // namespace qerith
