#include "common/folder_chain.h"

#include <algorithm>

#include "platform/files.h"
#include "platform/paths.h"

namespace qerith {

namespace {

// Calls `visit` with each folder of the chain above `path`, from the root down, then with `path`;
// stops where `visit` returns false.
template <typename Visit>
void WalkFolderChain(const Text& path, Visit visit) {
  bool firstSeparator = true;
  for (std::size_t at = 0; at < path.size();) {
    std::size_t length = std::max<std::size_t>(platform::CharacterLength(path, at), 1);
    if (length == 1 && platform::IsPathSeparator(path[at])) {
      if (!firstSeparator && !visit(path.substr(0, at))) return;
      firstSeparator = false;
    }
    at += length;
  }
  visit(path);
}

}  // namespace

void CreateFolderChain(const Text& path) {
  if (path.size() < 3) return;
  WalkFolderChain(path, [](const Text& folder) {
    platform::CreateFolder(folder);
    return true;
  });
}

Text FileInTheWayOf(const Text& path) {
  Text inTheWay;
  WalkFolderChain(path, [&inTheWay](const Text& folder) {
    const platform::PathKind kind = platform::KindOfPath(folder);
    if (kind == platform::PathKind::File) inTheWay = folder;
    return kind == platform::PathKind::Folder;
  });
  return inTheWay;
}

}  // namespace qerith
