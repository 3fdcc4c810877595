#include "platform/terminal.h"

#include <algorithm>
#include <string>

#include "platform/win32/code_page_text.h"
#include "platform/win32/kernel32.h"

namespace qerith::platform {
namespace {

// Writes the bytes, as far as the handle takes them.
void WriteAll(HANDLE handle, const std::string& bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    DWORD written = 0;
    const auto piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - at, 1 << 16));
    if (!win32::kernel32::WriteFile(handle, bytes.data() + at, piece, &written, nullptr) || written == 0) return;
    at += written;
  }
}

}  // namespace

bool StandardErrorIsTerminal() {
  HANDLE error = win32::kernel32::GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  return error != nullptr && error != INVALID_HANDLE_VALUE && win32::kernel32::GetConsoleMode(error, &mode) != 0;
}

int TerminalColumns() {
  HANDLE error = win32::kernel32::GetStdHandle(STD_ERROR_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (error == nullptr || error == INVALID_HANDLE_VALUE || !win32::kernel32::GetConsoleScreenBufferInfo(error, &info)) {
    return 80;
  }
  int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? columns : 80;
}

void WriteStandardText(StandardStream stream, Utf8View text) {
  HANDLE handle =
      win32::kernel32::GetStdHandle(stream == StandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || text.empty()) return;
  const std::wstring wide = win32::WideFromMultiByte(CP_UTF8, Utf8Bytes(text));
  DWORD mode = 0;
  if (win32::kernel32::GetConsoleMode(handle, &mode)) {
    for (std::size_t at = 0; at < wide.size();) {
      DWORD written = 0;
      const auto piece = static_cast<DWORD>(std::min<std::size_t>(wide.size() - at, 1 << 14));
      if (!win32::kernel32::WriteConsoleW(handle, wide.data() + at, piece, &written, nullptr) || written == 0) return;
      at += written;
    }
    return;
  }
  std::wstring lines;
  for (wchar_t c : wide) {
    if (c == L'\n') lines += L'\r';
    lines += c;
  }
  const UINT codePage = win32::kernel32::GetConsoleOutputCP();
  WriteAll(handle, win32::MultiByteFromWide(codePage != 0 ? codePage : CP_ACP, lines));
}

}  // namespace qerith::platform
