#pragma once
// Texts shown to the user go to Windows as UTF-16, converted from the program's UTF-8 texts,
// so that they read the same whatever the ANSI code page.
#include <string>
#include <string_view>

#include "text/text.h"
#include "platform/win32/code_page_text.h"
#include "platform/win32/windows_api.h"

namespace qerith::win32 {

inline std::wstring WideFromUtf8(Utf8View utf8) { return platform::win32::WideFromMultiByte(CP_UTF8, Utf8Bytes(utf8)); }

inline Utf8 Utf8FromWide(std::wstring_view wide) {
  return Utf8FromBytes(platform::win32::MultiByteFromWide(CP_UTF8, wide));
}

}  // namespace qerith::win32
