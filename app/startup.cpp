/*
 * Works out where the program keeps its settings and its name log, creates those folders, and
 * empties the program-wide values at the end. Both places lie in the same product folder below the
 * documents folder, the log one level deeper. StartUp fixes SettingsDirectory and SettingsSection
 * before it writes the program's file name, because that entry goes into this section.
 */
#include "app/startup.h"

#include "app/settings_file.h"
#include "common/md5.h"
#include "common/program_values.h"
#include "common/system_texts.h"
#include "common/whole_file.h"
#include "engine/path_parts.h"
#include "platform/documents_folder.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace qerith {
namespace {

Text Native(std::string_view utf8) { return platform::SystemTextFromUtf8(utf8); }

}  // namespace

Text ProgramFolder() { return WithoutTrailingSeparators(FolderOfPath(platform::ExecutablePath())); }

Text ProgramFileName() { return FileNameOfPath(platform::ExecutablePath()); }

void EnterProgramFolder() { platform::SetCurrentFolder(ProgramFolder()); }

void StartUp() {
  const char sep = platform::kPathSeparator;
  // The documents folder ends in a separator and the subfolder begins with one: the two stand
  // side by side, which file operations read as one.
  SettingsDirectory = platform::DocumentsFolder() + sep + Native(texts::kVendorFolder) + sep +
                      Native(texts::kProductFolder) + sep;
  // The section's name is a digest of the executable's own bytes, so a changed executable gets
  // another section.
  SettingsSection = DigestText(ReadWholeFile(platform::ExecutablePath()));
  WriteSetting(Native(texts::kKeyProgramName), ProgramFileName());
  CreateFolderChain(SettingsDirectory);
}

void CreateFolderChain(const Text& path) {
  if (path.size() < 3) return;
  bool firstSeparator = true;
  for (std::size_t at = 0; at < path.size();) {
    // Steps by whole characters, so a byte inside a multi-byte character is not taken for a
    // separator; the minimum of 1 keeps the loop moving.
    std::size_t length = std::max<std::size_t>(platform::CharacterLength(path, at), 1);
    if (length == 1 && platform::IsPathSeparator(path[at])) {
      if (!firstSeparator) platform::CreateFolder(path.substr(0, at));
      firstSeparator = false;
    }
    at += length;
  }
  platform::CreateFolder(path);
}

Text NameLogFolder() {
  const char sep = platform::kPathSeparator;
  return platform::DocumentsFolder() + Native(texts::kVendorFolder) + sep + Native(texts::kProductFolder) + sep +
         Native(texts::kLogFolder) + sep;
}

Text NameLogFilePath() { return NameLogFolder() + Native(texts::kLogFileName); }

void PrepareNameLog() {
  CreateFolderChain(NameLogFolder());
  LogFilePath = NameLogFilePath();
}

void OnProgramEnd() {
  SettingsDirectory.clear();
  SettingsSection.clear();
  LogFilePath.clear();
  CurrentPassword.Set(Text());
}

}  // namespace qerith
