#include "platform/terminal.h"

#include "platform/win32/kernel32.h"

namespace qerith::platform {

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

}  // namespace qerith::platform
