#include "platform/interrupt.h"

#include "platform/win32/kernel32.h"

namespace qerith::platform {
namespace {

std::atomic<bool>* g_flag = nullptr;
// When the console window closes, the process ends as soon as the handler returns: this long
// is left for the job to stop and remove its work files.
constexpr DWORD kCloseGraceMilliseconds = 2000;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      if (g_flag != nullptr) g_flag->store(true);
      return TRUE;
    case CTRL_CLOSE_EVENT:
      if (g_flag != nullptr) g_flag->store(true);
      win32::kernel32::Sleep(kCloseGraceMilliseconds);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void CatchInterrupts(std::atomic<bool>* flag) {
  g_flag = flag;
  win32::kernel32::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

}  // namespace qerith::platform
