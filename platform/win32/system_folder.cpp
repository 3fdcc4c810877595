#include "platform/win32/system_folder.h"

#include <string>

#include "platform/win32/code_page_text.h"
#include "platform/win32/shell32.h"

namespace qerith::platform::win32 {

Text SystemFolderPath() {
  wchar_t buffer[MAX_PATH + 1] = {};
  if (!shell32::SHGetSpecialFolderPathW(nullptr, buffer, CSIDL_SYSTEM, FALSE)) return Text();
  std::wstring folder(buffer);
  if (folder.empty()) return Text();
  if (folder.back() != L'\\') folder += L'\\';
  // The path goes to the ANSI file functions, so it is spelt in their code page.
  return MultiByteFromWide(CP_ACP, folder);
}

}  // namespace qerith::platform::win32
