#include "app/win32/ui_thread_poster.h"

#include <utility>

#include "platform/win32/user32.h"

namespace qerith::win32 {

void UiThreadPoster::Attach(HWND window, UINT message) {
  std::lock_guard<std::mutex> guard(lock_);
  window_ = window;
  message_ = message;
}

void UiThreadPoster::Detach() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> guard(lock_);
    window_ = nullptr;
    dropped.swap(tasks_);
  }
}

bool UiThreadPoster::Post(std::function<void()> task) {
  std::lock_guard<std::mutex> guard(lock_);
  if (window_ == nullptr) return false;
  tasks_.push_back(std::move(task));
  // Posting never waits for the window's thread. One wake-up per task: RunPosted takes all
  // that are queued, and a wake-up that finds none does nothing.
  if (!platform::win32::user32::PostMessageW(window_, message_, 0, 0)) {
    tasks_.pop_back();
    return false;
  }
  return true;
}

void UiThreadPoster::RunPosted() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();  // outside the lock: a task may post again
  }
}

}  // namespace qerith::win32
