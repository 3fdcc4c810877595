/*
 * Tells whether a file met by path is one of the program's own. The constructor records the
 * identities of the files that exist at that moment, and the folder and names of each place;
 * Contains tries identity first, then a name match confirmed by the folder's identity, which also
 * finds files created or replaced later.
 */
#include "engine/program_files.h"

#include <algorithm>

#include "common/durable_files.h"
#include "engine/job_ledger.h"
#include "engine/name_store.h"
#include "common/path_parts.h"

namespace qerith {

ProgramFiles::ProgramFiles(const NameStore& store, const std::vector<Text>& others) {
  const Text& log = store.logFilePath();
  std::vector<Text> storeNames;
  for (const Text& path : store.FilePaths()) storeNames.push_back(FileNameOfPath(path));
  places_.push_back(Place{FolderOfPath(log), storeNames, FileNameOfPath(log)});
  for (const Text& path : others) places_.push_back(Place{FolderOfPath(path), {FileNameOfPath(path)}, Text()});
  std::vector<Text> files = store.FilePaths();
  files.insert(files.end(), others.begin(), others.end());
  for (const Text& path : files) {
    // A file that does not exist yet is left out here; Contains can still find it through its
    // place.
    if (auto info = platform::QueryPath(path)) known_.push_back(*info);
  }
}

bool ProgramFiles::NamedLike(const Place& place, const Text& name) {
  // A place without a name claims nothing; otherwise the next test would give it the temporary
  // files of its folder.
  if (place.names.empty() || place.names.front().empty()) return false;
  if (IsTemporaryFileName(name)) return true;  // a file being written by the program
  if (std::find(place.names.begin(), place.names.end(), name) != place.names.end()) return true;
  // Exactly as they are named: a user's file that merely begins with the log's name is the user's.
  return !place.logName.empty() &&
         (JobLedger::IsLedgerName(place.logName, name) || NameStore::IsMovedAsideName(place.logName, name));
}

bool ProgramFiles::IsKnown(const platform::PathInfo& info) const {
  for (const platform::PathInfo& known : known_) {
    if (platform::SameObject(known, info)) return true;
  }
  return false;
}

bool ProgramFiles::Contains(const Text& path, const platform::PathInfo& info) const {
  if (IsKnown(info)) return true;
  const Text name = FileNameOfPath(path);
  std::optional<platform::PathInfo> folder;
  for (const Place& place : places_) {
    if (!NamedLike(place, name)) continue;
    // Looked up at the first name that matches and kept for the remaining places, so a file with
    // an unrelated name costs no query here. An empty folder means the current directory.
    if (!folder) folder = platform::QueryPath(FolderOfPath(path).empty() ? Text(".") : FolderOfPath(path));
    auto own = platform::QueryPath(place.folder.empty() ? Text(".") : place.folder);
    // Folders are compared as objects, so two spellings of one folder still match.
    if (folder && own && platform::SameObject(*folder, *own)) return true;
  }
  return false;
}

}  // namespace qerith
