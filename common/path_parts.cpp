/*
 * Splits, joins and renumbers paths as plain text, without touching the file system. The scans
 * step by whole characters through platform::CharacterLength, since a byte that looks like a
 * separator or dot may be half of a character. StartOfLastComponent finds the cut on which the
 * folder, name and extension functions rest.
 */
#include "common/path_parts.h"

#include "common/system_texts.h"
#include "platform/paths.h"

namespace qerith {
namespace {

// Position just after the last separator, stepping character by character so that the second
// byte of a double-byte character is never taken for a separator.
std::size_t StartOfLastComponent(const Text& path) {
  std::size_t start = 0;
  for (std::size_t at = 0; at < path.size();) {
    std::size_t length = platform::CharacterLength(path, at);
    if (length == 1 && platform::IsPathSeparator(path[at])) start = at + 1;
    // A reported length of 0 still advances one byte, so the loop ends.
    at += length == 0 ? 1 : length;
  }
  return start;
}

}  // namespace

Text ExtensionOfPath(const Text& path) {
  // Starting at the last component keeps a folder's dot out: "a.b/c" has no extension.
  std::size_t start = StartOfLastComponent(path);
  std::size_t dot = Text::npos;
  for (std::size_t at = start; at < path.size();) {
    std::size_t length = platform::CharacterLength(path, at);
    if (length == 1 && path[at] == '.') dot = at;
    at += length == 0 ? 1 : length;
  }
  return dot == Text::npos ? Text() : path.substr(dot);
}

bool IsEncryptedFileName(const Text& path) { return ExtensionOfPath(path) == texts::kEncryptedExtension; }

// Cuts where FolderOfPath does, so folder plus name gives the path back unchanged.
Text FileNameOfPath(const Text& path) { return path.substr(StartOfLastComponent(path)); }

Text FolderOfPath(const Text& path) { return path.substr(0, StartOfLastComponent(path)); }

bool EndsInSeparator(const Text& path) { return !path.empty() && StartOfLastComponent(path) == path.size(); }

Text JoinPath(const Text& folder, const Text& name) {
  // A separator added to an empty folder would turn a relative name into a rooted path.
  if (folder.empty()) return name;
  if (EndsInSeparator(folder)) return folder + name;
  return folder + platform::kPathSeparator + name;
}

Text WithoutTrailingSeparators(const Text& path) {
  Text out = path;
  while (out.size() > 1 && EndsInSeparator(out)) out.pop_back();
  return out;
}

bool IsPlainFileName(const Text& name) {
  if (name.empty() || name == "." || name == ".." || name.find('\0') != Text::npos) return false;
  for (std::size_t at = 0; at < name.size();) {
    std::size_t length = platform::CharacterLength(name, at);
    if (length == 1 && platform::IsPathSeparator(name[at])) return false;
    at += length == 0 ? 1 : length;
  }
  return true;
}

// Only the last extension stays behind the number: "a.tar.gz" with 2 becomes "a.tar (2).gz".
Text NumberedName(const Text& name, int n) {
  const Text suffix = " (" + std::to_string(n) + ")";
  Text extension = ExtensionOfPath(name);
  // A name that is nothing but its extension (".profile") keeps it whole.
  if (extension.empty() || extension.size() == name.size()) return name + suffix;
  return name.substr(0, name.size() - extension.size()) + suffix + extension;
}

Text NumberedEncryptedName(const Text& name, int n) {
  const Text suffix = " (" + std::to_string(n) + ")";
  const Text extension(texts::kEncryptedExtension);
  // Without the encrypted extension the number goes at the very end: "a.txt" becomes "a.txt (2)".
  if (!EndsWith(name, extension)) return name + suffix;
  return name.substr(0, name.size() - extension.size()) + suffix + extension;
}

}  // namespace qerith
