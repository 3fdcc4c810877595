#include "common/folder_chain.h"

#include <algorithm>

#include "platform/files.h"
#include "platform/paths.h"

namespace qerith {

void CreateFolderChain(const Text& path) {
  if (path.size() < 3) return;
  bool firstSeparator = true;
  for (std::size_t at = 0; at < path.size();) {
    std::size_t length = std::max<std::size_t>(platform::CharacterLength(path, at), 1);
    if (length == 1 && platform::IsPathSeparator(path[at])) {
      if (!firstSeparator) platform::CreateFolder(path.substr(0, at));
      firstSeparator = false;
    }
    at += length;
  }
  platform::CreateFolder(path);
}

}  // namespace qerith
