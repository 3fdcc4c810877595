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
// without the marker is the user's own, and is neither replaced nor removed.
class FileManagerEntries final : public ShellVerb {
 public:
  // Refuses a relative program path or one with control characters.
  bool Register(const Text& programPath) override;
  bool Remove() override;
  // The first file that failed in the last Register or Remove, and why.
  Utf8 FailureText() const override { return failure_; }

 private:
  // Notes the first failure; false.
  bool Fail(const Text& path, Utf8View reason);
  bool WriteEntry(const MenuEntryFile& entry);
  // Adds our action to Thunar's file (with `command`), or removes it (command empty).
  bool EditThunarActions(const Text& command);

  Utf8 failure_;
};

}  // namespace qerith
