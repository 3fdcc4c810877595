/*
 * Writes UTF-8 text to the standard streams and reads a secret line from the console without
 * echoing it. Text becomes UTF-16 first; a console takes it in that form, while a file or pipe
 * gets code page bytes through WriteAll. ReadSecretLine prompts through WriteStandardText on
 * standard error, which keeps the prompt out of standard output. Handles from GetStdHandle belong
 * to the process and stay open, whereas ReadSecretLine closes the CONIN$ handle it opened.
 */
#include "platform/terminal.h"

#include <algorithm>
#include <string>

#include "platform/win32/code_page_text.h"
#include "platform/win32/kernel32.h"
#include "text/wipe.h"

namespace qerith::platform {
namespace {

// Writes the bytes, as far as the handle takes them.
void WriteAll(HANDLE handle, const std::string& bytes) {
  // A write may take fewer bytes than offered, so the loop resumes after what was taken: 100000
  // bytes go as 65536 and then 34464 if each piece is taken whole.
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
  // Both edges are inclusive: Left 0 and Right 119 give 120 columns.
  int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? columns : 80;
}

void WriteStandardText(StandardStream stream, Utf8View text) {
  HANDLE handle =
      win32::kernel32::GetStdHandle(stream == StandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || text.empty()) return;
  const std::wstring wide = win32::WideFromMultiByte(CP_UTF8, Utf8Bytes(text));
  DWORD mode = 0;
  // GetConsoleMode succeeds only on a console, so a redirected stream goes on to the byte path
  // below.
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
  // Zero means there is no console to ask; the ANSI code page serves then.
  const UINT codePage = win32::kernel32::GetConsoleOutputCP();
  WriteAll(handle, win32::MultiByteFromWide(codePage != 0 ? codePage : CP_ACP, lines));
}

std::optional<std::string> ReadSecretLine(Utf8View prompt) {
  // CONIN$ reaches the console even when standard input is redirected.
  HANDLE input = win32::kernel32::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (input == INVALID_HANDLE_VALUE) return std::nullopt;
  DWORD shown = 0;
  if (!win32::kernel32::GetConsoleMode(input, &shown)) {
    win32::kernel32::CloseHandle(input);
    return std::nullopt;
  }
  // Echo goes off before the prompt shows, so that nothing typed after it shows.
  win32::kernel32::SetConsoleMode(
      input, (shown & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT);
  WriteStandardText(StandardStream::Error, prompt);
  std::wstring line;
  line.reserve(1024);
  bool ended = false;
  for (;;) {
    wchar_t c = 0;
    DWORD got = 0;
    if (!win32::kernel32::ReadConsoleW(input, &c, 1, &got, nullptr) || got == 0) {
      ended = true;
      break;
    }
    if (c == L'\n') break;
    // Characters beyond the reserved room are read but dropped: growing the string would leave an
    // old copy of the secret where the wipe below does not reach.
    if (c != L'\r' && line.size() + 1 < line.capacity()) line.push_back(c);
  }
  win32::kernel32::SetConsoleMode(input, shown);
  win32::kernel32::CloseHandle(input);
  WriteStandardText(StandardStream::Error, u8"\n");
  std::string utf8 = win32::MultiByteFromWide(CP_UTF8, line);
  WipeBytes(line.data(), line.capacity() * sizeof(wchar_t));
  // Enter alone gives an empty text, while an input that ended before anything was typed gives no
  // value.
  if (ended && utf8.empty()) return std::nullopt;
  return utf8;
}

}  // namespace qerith::platform
