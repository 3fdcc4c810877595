#include "platform/delay.h"

#include "platform/win32/kernel32.h"
#include "platform/win32/message_pump.h"
#include "platform/win32/user32.h"

namespace qerith::platform {
namespace win32 {

void HandleWaitingMessages() {
  MSG message{};
  while (user32::PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) {
    if (message.message == WM_QUIT) return;
    if (!user32::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) return;
    if (message.message == WM_QUIT) {  // it came first after all: put it back
      user32::PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    user32::TranslateMessage(&message);
    user32::DispatchMessageA(&message);
  }
}

}  // namespace win32

namespace {

namespace k32 = win32::kernel32;

// A timer that fires once, `milliseconds` from now; nullptr when none can be had.
HANDLE StartTimer(int milliseconds) {
  HANDLE timer = k32::CreateWaitableTimerA(nullptr, FALSE, nullptr);
  if (timer == nullptr) return nullptr;
  LARGE_INTEGER due{};
  due.QuadPart = -static_cast<LONGLONG>(milliseconds) * 10000;  // relative, in units of 100 ns
  if (!k32::SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
    k32::CloseHandle(timer);
    return nullptr;
  }
  return timer;
}

}  // namespace

void Delay(int milliseconds) {
  if (milliseconds <= 0) return;
  HANDLE timer = StartTimer(milliseconds);
  if (timer == nullptr) {
    // Without a timer the wait still ends, only the thread's messages wait meanwhile.
    k32::Sleep(static_cast<DWORD>(milliseconds));
    return;
  }
  for (;;) {
    DWORD woke = win32::user32::MsgWaitForMultipleObjects(1, &timer, FALSE, INFINITE, QS_ALLINPUT);
    if (woke == WAIT_OBJECT_0 + 1) {
      win32::HandleWaitingMessages();
      continue;
    }
    if (woke != WAIT_OBJECT_0) k32::Sleep(static_cast<DWORD>(milliseconds));  // the wait failed
    break;
  }
  k32::CloseHandle(timer);
}

void PumpMessages() { win32::HandleWaitingMessages(); }

}  // namespace qerith::platform
