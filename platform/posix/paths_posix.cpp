#include "platform/paths.h"

#include <unistd.h>

#include <climits>

namespace qerith::platform {

const char kPathSeparator = '/';

bool IsPathSeparator(char c) { return c == '/'; }

// UTF-8 never hides a separator or a quote inside a multibyte character, so byte steps suffice.
std::size_t CharacterLength(const Text& text, std::size_t at) { return at < text.size() ? 1 : 0; }

bool IsAbsolutePath(const Text& path) { return !path.empty() && path[0] == '/'; }

Text AbsolutePath(const Text& path) {
  if (path.empty() || path[0] == '/') return path;
  char buffer[PATH_MAX];
  if (::getcwd(buffer, sizeof buffer) == nullptr) return path;
  Text folder(buffer);
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder + path;
}

}  // namespace qerith::platform
