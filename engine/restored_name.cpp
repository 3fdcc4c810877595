/*
 * Finds the name a deciphered file should get. The log's record comes first, through NameFromLog;
 * RestoredNameOf falls back to the encrypted file's own name only when no record exists and the
 * caller allows it. LikelyRestoredPath guesses without the log, and NameComesBack runs the log
 * lookup to check that a record leads back to the source's name.
 */
#include "engine/restored_name.h"

#include <optional>

#include "common/path_parts.h"
#include "common/system_texts.h"
#include "engine/name_log.h"
#include "engine/name_log_codec.h"
#include "platform/log_code_page.h"

namespace qerith {

RestoredName NameFromLog(const NameLog& names, const Text& digest, const Text& encryptedPath) {
  const LogName logged = names.ChooseFormerName(digest, platform::LogNameOfFileName(FileNameOfPath(encryptedPath)));
  if (logged.empty()) return {Text(), FileProblem::NoNameRecord};
  std::optional<Text> name = platform::FileNameOfLogName(logged);
  // Kept apart from NoNameRecord, so that RestoredNameOf reports an unusable record instead of
  // falling back.
  if (!name || !IsPlainFileName(*name)) return {Text(), FileProblem::UnusableName};
  return {*name, FileProblem::None};
}

RestoredName RestoredNameOf(const NameLog& names, const Text& digest, const Text& encryptedPath, bool withoutRecord) {
  RestoredName restored = NameFromLog(names, digest, encryptedPath);
  if (restored.problem != FileProblem::NoNameRecord || !withoutRecord) return restored;
  restored.name = NameWithoutRecord(encryptedPath);
  // Set whichever problem follows, and left alone when the log answered, so it marks a name that
  // rests on no record.
  restored.keptBecause = FileProblem::SourceKeptNoRecord;
  restored.problem = restored.name.empty()             ? FileProblem::NoNameRecord
                     : !IsPlainFileName(restored.name) ? FileProblem::UnusableName
                                                       : FileProblem::None;
  return restored;
}

Text NameWithoutRecord(const Text& encryptedPath) {
  Text name = FileNameOfPath(encryptedPath);
  // Only a name with the extension is cut, which keeps the subtraction from wrapping; another name
  // comes back unchanged.
  if (IsEncryptedFileName(name)) name.resize(name.size() - texts::kEncryptedExtension.size());
  return name;
}

Text LikelyRestoredPath(const Text& encryptedPath) {
  const Text likely = NameWithoutRecord(encryptedPath);
  // Without the extension the likely name would be the file's own, and the path would lead back to
  // the same file.
  if (!IsEncryptedFileName(encryptedPath) || !IsPlainFileName(likely)) return Text();
  return JoinPath(FolderOfPath(encryptedPath), likely);
}

bool NameComesBack(const NameLog& names, const Text& digest, const LogName& recorded, const Text& sourcePath,
                   const Text& placed) {
  // The record must give back exactly the source's name for the output under the name it
  // really got.
  if (!NameSurvivesRecord(recorded)) return false;
  // NameFromLog rather than RestoredNameOf: the fallback could yield the right name with no record
  // at all and hide that it is missing.
  const RestoredName restored = NameFromLog(names, digest, placed);
  return restored.problem == FileProblem::None && restored.name == FileNameOfPath(sourcePath);
}

}  // namespace qerith
