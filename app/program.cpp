/*
 * Builds the values that one run shares and the paths derived from them. The constructor takes the
 * settings folder from the documents folder and the section from a digest of the executable, then
 * points the job settings at the program's own password slot and check keys. PrepareNameLog is a
 * separate, later step that adds the log path and the age key files.
 */
#include "app/program.h"

#include "common/folder_chain.h"
#include "common/system_texts.h"
#include "common/whole_file.h"
#include "common/path_parts.h"
#include "platform/documents_folder.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace qerith {
namespace {

Text Native(Utf8View utf8) { return platform::SystemTextFromUtf8(utf8); }

Text SettingsDirectoryBelow(const Text& documentsFolder) {
  const char sep = platform::kPathSeparator;
  // The documents folder ends in a separator and the subfolder begins with one: the two stand
  // side by side, which file operations read as one.
  return documentsFolder + sep + Native(texts::kVendorFolder) + sep + Native(texts::kProductFolder) + sep;
}

}  // namespace

Program::Places Program::SystemPlaces() { return Places{platform::DocumentsFolder(), platform::ExecutablePath()}; }

// Members are initialised in the order the class declares them, so places_ must stay ahead of the
// directory and section, and those two ahead of settings_, which is built from them.
Program::Program(Places places)
    : places_(std::move(places)),
      settingsDirectory_(SettingsDirectoryBelow(places_.documentsFolder)),
      settingsSection_(DigestTextOfFile(places_.executablePath)),
      settings_(settingsDirectory_, settingsSection_) {
  WriteSetting(Native(texts::kKeyProgramName), FileNameOfPath(places_.executablePath));
  CreateFolderChain(settingsDirectory_);
  // These point at members, so a copy of the job settings must not outlive this object.
  jobs_.password = &currentPassword_;
  jobs_.checkKeys = &checkKeys_;
  jobs_.programFiles = {settings_.Path()};
}

Program::~Program() {
  settingsDirectory_.clear();
  settingsSection_.clear();
  jobs_.logFilePath.clear();
  currentPassword_.Set(Text());
}

// Relies on the documents folder ending in a separator: /d/ with folders V, P and L gives
// /d/V/P/L/, but /d would give /dV/P/L/.
Text Program::NameLogFolder() const {
  const char sep = platform::kPathSeparator;
  return places_.documentsFolder + Native(texts::kVendorFolder) + sep + Native(texts::kProductFolder) + sep +
         Native(texts::kLogFolder) + sep;
}

void Program::PrepareNameLog() {
  CreateFolderChain(NameLogFolder());
  jobs_.logFilePath = NameLogFolder() + Native(texts::kLogFileName);
  // Replaces the constructor's list, so the settings file has to be named again.
  jobs_.programFiles = {settings_.Path(), AgeKeyFilePath(), AgeRecipientFilePath()};
}

Text Program::AgeKeyFilePath() const { return NameLogFolder() + Native(texts::kAgeKeyFileName); }

Text Program::AgeRecipientFilePath() const { return NameLogFolder() + Native(texts::kAgeRecipientFileName); }

// Asks the platform, not places_, so Places given to a Program do not change the result.
Text ProgramFolder() { return WithoutTrailingSeparators(FolderOfPath(platform::ExecutablePath())); }

Text ProgramFileName() { return FileNameOfPath(platform::ExecutablePath()); }

void EnterProgramFolder() { platform::SetCurrentFolder(ProgramFolder()); }

}  // namespace qerith
