#include "engine/program_files.h"

#include "engine/durable_files.h"
#include "engine/name_store.h"
#include "engine/path_parts.h"

namespace qerith {

ProgramFiles::ProgramFiles(const NameStore& store, const std::vector<Text>& others) {
  const Text& log = store.logFilePath();
  places_.push_back(Place{FolderOfPath(log), FileNameOfPath(log), true});
  for (const Text& path : others) places_.push_back(Place{FolderOfPath(path), FileNameOfPath(path), false});
  std::vector<Text> files = store.FilePaths();
  files.insert(files.end(), others.begin(), others.end());
  for (const Text& path : files) {
    if (auto info = platform::QueryPath(path)) known_.push_back(*info);
  }
}

bool ProgramFiles::NamedLike(const Place& place, const Text& name) {
  if (place.name.empty()) return false;
  if (IsTemporaryFileName(name)) return true;  // a file being written by the program
  return place.isNameLog ? name.compare(0, place.name.size(), place.name) == 0 : name == place.name;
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
    if (!folder) folder = platform::QueryPath(FolderOfPath(path).empty() ? Text(".") : FolderOfPath(path));
    auto own = platform::QueryPath(place.folder.empty() ? Text(".") : place.folder);
    if (folder && own && platform::SameObject(*folder, *own)) return true;
  }
  return false;
}

}  // namespace qerith
