// Texts on Windows are in the ANSI code page; the program's own texts are written in UTF-8.
#include "platform/encoding.h"

#include "platform/win32/code_page_text.h"
#include "platform/win32/windows_api.h"

namespace qerith::platform {

Text SystemTextFromUtf8(Utf8View utf8) { return win32::SystemTextFromUtf8In(CP_ACP, Utf8Bytes(utf8)); }

Utf8 Utf8FromSystemText(const Text& text) {
  return Utf8FromBytes(win32::MultiByteFromWide(CP_UTF8, win32::WideFromMultiByte(CP_ACP, text)));
}

}  // namespace qerith::platform
