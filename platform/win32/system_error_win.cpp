// GetLastError and the system's message for it (FormatMessageA), in the ANSI code page.
#include "platform/system_error.h"

#include "platform/win32/kernel32.h"
#include "platform/win32/windows_api.h"

namespace qerith::platform {

namespace k32 = win32::kernel32;

SystemError LastSystemError() { return SystemError{static_cast<std::uint32_t>(k32::GetLastError())}; }

Text SystemErrorText(SystemError error) {
  if (!error) return Text();
  char buffer[512];
  const DWORD length = k32::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                           error.code, 0, buffer, static_cast<DWORD>(sizeof buffer), nullptr);
  Text text(buffer, length);
  // Messages end in a full stop and CR LF.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  return text;
}

}  // namespace qerith::platform
