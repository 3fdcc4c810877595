#pragma once
// The shell verb on Windows: the default value of
// HKEY_CLASSES_ROOT\AllFilesystemObjects\shell\Qerith\command, which the shell runs for the
// chosen file or folder.
#include "intake/shell_verb.h"

namespace qerith::win32 {

class RegistryShellVerb final : public ShellVerb {
 public:
  // Writes "\"<program>\" \"%1\"": the program's path and the placeholder are both quoted, so
  // that a path with blanks is neither cut at its first blank (where another program could be
  // planted) nor split into several requests.
  bool Register(const Text& programPath) override;
  // Runs "cmd /c REG delete ... /f" hidden and waits for it; true when it started. The command
  // interpreter is named by its full path and starts in the system folder, so that neither it
  // nor the REG it runs can come from the program's folder or the search path.
  bool Remove() override;
};

}  // namespace qerith::win32
