#pragma once
// The share done of a job on the window's taskbar button (Windows 7 and later). Where the
// system has no such list (older systems, some Wine versions) nothing is shown and nothing fails.
#include "platform/win32/windows_api.h"

struct ITaskbarList3;

namespace qerith::win32 {

class TaskbarProgress {
 public:
  TaskbarProgress() = default;
  ~TaskbarProgress();  // Release
  TaskbarProgress(const TaskbarProgress&) = delete;
  TaskbarProgress& operator=(const TaskbarProgress&) = delete;

  // The window's thread. The button of `window` shows `percent` (0 to 100) done.
  void Show(HWND window, int percent);
  // The window's thread. The button shows no progress.
  void Hide(HWND window);
  // The window's thread, before the window goes: lets the system's list go.
  void Release();
  // Whether the system's list could be had (after the first Show).
  bool Available() const { return list_ != nullptr; }

 private:
  ITaskbarList3* List();

  ITaskbarList3* list_ = nullptr;
  bool tried_ = false;
  bool comEntered_ = false;  // this thread entered COM here and leaves it in Release
};

}  // namespace qerith::win32
