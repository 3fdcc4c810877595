#pragma once
// The program's entry in the context menu that the desktop shows for every file and folder:
// choosing it starts the program with the item's path on its command line. The desktop
// programs' toolkits each make the one of their system: the registry verb on Windows
// (intake/win32/registry_verb.h), the file managers' entries on Linux (file_manager_entries.h).
#include "text/text.h"

namespace qerith {

class ShellVerb {
 public:
  virtual ~ShellVerb() = default;
  // Writes the entry for the program at `programPath` (replacing an earlier entry of ours);
  // true when it was written whole.
  virtual bool Register(const Text& programPath) = 0;
  // After Register failed: whether a part of the entry that works was written all the same
  // (where the entry is made of several, one per file manager); it stays in place.
  virtual bool WrittenInPart() const { return false; }
  // Removes the entry; true when nothing of it is left.
  virtual bool Remove() = 0;
  // After Register or Remove failed: what failed, for the user (each file and its reason, one
  // a line); empty where the system's own message says it better.
  virtual Utf8 FailureText() const { return {}; }
};

}  // namespace qerith
