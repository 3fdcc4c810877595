#pragma once
// The shell verb on a Linux desktop: one entry for all files and folders in the context menus
// of the common file managers, in the user's home, each starting the program once per chosen
// item with exactly that item's path. Thunar's entry is one action in its shared file of
// custom actions (thunar_actions.h).
#include <vector>

#include "intake/shell_verb.h"

namespace qerith {

// One file of an entry: where it goes, what it holds, and whether it must be executable.
struct MenuEntryFile {
  Text path;
  Text content;
  bool executable = false;
};

// The files that make the entries for the program at `programPath`, below the user's home
// (HOME, XDG_DATA_HOME, XDG_CONFIG_HOME); none without a home. Every one carries the marker
// line kMenuEntryMarker.
std::vector<MenuEntryFile> FileManagerEntryFiles(const Text& programPath);
inline constexpr const char* kMenuEntryMarker = "X-Qerith-Entry=1";

// Thunar's file of custom actions below the user's home; empty without a home.
Text ThunarActionsFile();

// Writes and removes those files, and our action in Thunar's file. A file in an entry's place
// without the marker is the user's own, and is neither replaced nor removed. Each file manager's
// entry stands on its own: one that cannot be written leaves the others written.
class FileManagerEntries final : public ShellVerb {
 public:
  // Refuses a relative program path or one with control characters. Nemo's entry is refused
  // where its script's path holds "%" (Nemo's command line has no way to spell it), Thunar's
  // where it holds "%" or is not UTF-8 (its file is XML in UTF-8).
  bool Register(const Text& programPath) override;
  bool WrittenInPart() const override { return writtenInPart_; }
  // Removes every file of ours and our action from Thunar's file; a file of Thunar's that is not
  // understood is left alone, and is a failure only when it may hold our action.
  bool Remove() override;
  // Each file that failed in the last Register or Remove, and why, one a line.
  Utf8 FailureText() const override { return failure_; }

 private:
  // Notes a failure; false.
  bool Fail(const Text& path, Utf8View reason);
  bool WriteEntry(const MenuEntryFile& entry);
  // Adds our action to Thunar's file (with `command`), or removes it (command empty).
  bool EditThunarActions(const Text& command);

  Utf8 failure_;
  bool writtenInPart_ = false;
};

}  // namespace qerith
