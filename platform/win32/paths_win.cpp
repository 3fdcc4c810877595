#include "platform/paths.h"

#include <string>

#include "platform/win32/code_page_text.h"
#include "platform/win32/kernel32.h"

namespace qerith::platform {
namespace {

// "X:\..." and "\\server\share\...": complete paths. "\dir" (the current drive) and "X:dir"
// (the current folder of drive X) still depend on where the process stands.
bool IsCompletePath(const Text& path) {
  if (path.size() >= 3 && path[1] == ':' && IsPathSeparator(path[2])) return true;
  return path.size() >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1]);
}

}  // namespace

const char kPathSeparator = '\\';

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

// In a double-byte code page the second byte of a character may equal '\\' or '"'.
std::size_t CharacterLength(const Text& text, std::size_t at) { return win32::CharacterLengthIn(CP_ACP, text, at); }

bool IsAbsolutePath(const Text& path) { return IsCompletePath(path); }

Text AbsolutePath(const Text& path) {
  if (path.empty() || IsCompletePath(path)) return path;
  std::string buffer(MAX_PATH, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    DWORD length =
        win32::kernel32::GetFullPathNameA(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (length == 0) return path;
    if (length < buffer.size()) return Text(buffer.data(), length);
    buffer.assign(length, '\0');  // the size it asked for, with the terminating zero
  }
  return path;
}

}  // namespace qerith::platform
