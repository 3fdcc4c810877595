/*
 * Finds the user's documents folder, without creating it, and returns its path ending in a
 * backslash, or an empty text on failure.
 */
#include "platform/documents_folder.h"

#include "platform/win32/code_page_text.h"
#include "platform/win32/shell32.h"

namespace qerith::platform {

Text DocumentsFolder() {
  char buffer[MAX_PATH] = {};
  if (!win32::shell32::SHGetSpecialFolderPathA(nullptr, buffer, CSIDL_PERSONAL, FALSE)) return Text();
  Text folder(buffer);
  if (folder.empty()) return Text();
  // A final backslash byte that belongs to a double-byte character is no separator, so one is
  // still added.
  if (win32::LastCharacterStart(CP_ACP, folder) != folder.size() - 1 || folder.back() != '\\') folder += '\\';
  return folder;
}

}  // namespace qerith::platform
