// The wait of a job's thread: it lasts its time and meanwhile hands the thread's own window
// messages to their windows.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/delay.h"
#include "platform/win32/windows_api.h"

namespace qerith::platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr UINT kPing = WM_APP + 1;
int g_pings = 0;

LRESULT CALLBACK CountPings(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kPing) {
    ++g_pings;
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// A message-only window of the calling thread that counts the pings it is sent.
class PingWindow {
 public:
  PingWindow() {
    WNDCLASSA kind{};
    kind.lpfnWndProc = CountPings;
    kind.hInstance = GetModuleHandleA(nullptr);
    kind.lpszClassName = "QerithPingWindow";
    RegisterClassA(&kind);
    window_ = CreateWindowExA(0, kind.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, kind.hInstance, nullptr);
    g_pings = 0;
  }
  ~PingWindow() { DestroyWindow(window_); }
  HWND get() const { return window_; }

 private:
  HWND window_ = nullptr;
};

long long MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST(Delay, ReturnsAfterItsTime) {
  for (int milliseconds : {1, 30, 120}) {
    auto start = Clock::now();
    Delay(milliseconds);
    // The system's timer and the steady clock may tick apart by a little.
    EXPECT_GE(MillisecondsSince(start), milliseconds - 2) << milliseconds;
  }
  auto start = Clock::now();
  Delay(0);
  Delay(-5);
  EXPECT_LT(MillisecondsSince(start), 100);
}

TEST(Delay, HandlesTheThreadsMessagesWhileItWaits) {
  PingWindow window;
  ASSERT_NE(window.get(), nullptr);
  PostMessageA(window.get(), kPing, 0, 0);
  // Another thread sends more while the wait runs.
  std::thread sender([hwnd = window.get()] {
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    PostMessageA(hwnd, kPing, 0, 0);
    PostMessageA(hwnd, kPing, 0, 0);
  });
  auto start = Clock::now();
  Delay(200);
  const long long waited = MillisecondsSince(start);
  sender.join();
  EXPECT_EQ(g_pings, 3);
  EXPECT_GE(waited, 198);  // messages do not cut the wait short
}

TEST(Delay, PumpingHandlesWhatWaitsAndLeavesTheQuitMessage) {
  PingWindow window;
  for (int n = 0; n < 3; ++n) PostMessageA(window.get(), kPing, 0, 0);
  PostQuitMessage(7);
  PumpMessages();
  EXPECT_EQ(g_pings, 3);
  MSG message{};
  ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(message.wParam, 7u);
}

}  // namespace
}  // namespace qerith::platform
