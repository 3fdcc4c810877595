#pragma once
// The program's entry in the context menu that the desktop shows for every file and folder:
// choosing it starts the program with the item's path on its command line.
#include <memory>

#include "common/text.h"

namespace qerith::platform {

class ShellVerb {
 public:
  virtual ~ShellVerb() = default;
  // Writes the entry for the program at `programPath` (replacing an earlier entry of ours);
  // true when it was written.
  virtual bool Register(const Text& programPath) = 0;
  // Removes the entry; true when the removal went through.
  virtual bool Remove() = 0;
};

// The entry of this system's desktop: the registry verb on Windows; on Linux the context-menu
// entries of the common file managers in the user's home.
std::unique_ptr<ShellVerb> CreateShellVerb();

}  // namespace qerith::platform
