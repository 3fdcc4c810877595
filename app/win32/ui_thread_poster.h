#pragma once
// Hands work from any thread to the thread that owns a window, without ever waiting for it: a
// job's thread must not block on the window's thread, which may itself be waiting for the job
// to stop (closing the window does).
#include <deque>
#include <functional>
#include <mutex>

#include "platform/win32/windows_api.h"

namespace qerith::win32 {

class UiThreadPoster {
 public:
  // From now on tasks are run when `window` handles `message` (the window calls RunPosted).
  void Attach(HWND window, UINT message);
  // The window is going: tasks still queued are dropped, and so is every later one.
  void Detach();
  // Any thread: queues the task and wakes the window's thread; returns at once. False when
  // there is no window to run it.
  bool Post(std::function<void()> task);
  // The window's thread, on the message: runs every queued task, in the order they came.
  void RunPosted();

 private:
  std::mutex lock_;
  HWND window_ = nullptr;
  UINT message_ = 0;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace qerith::win32
