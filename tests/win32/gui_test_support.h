#pragma once
// Helpers for the tests of the Windows program's windows: handling the test thread's messages
// until something happens, finding the dialog that a modal call shows and acting on it from
// another thread, reading windows' texts, and the block that the shell hands over in a drop.
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/windows_api.h"
#include <shellapi.h>
#include <shlobj.h>

namespace qerith::test {

using Clock = std::chrono::steady_clock;

// Handles the calling thread's messages until `done` holds; false after `timeoutMs`. A message
// that `preTranslate` takes is not dispatched (a window's own message-loop keys).
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 20000,
                      const std::function<bool(const MSG&)>& preTranslate = nullptr) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (preTranslate && preTranslate(message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (done()) return true;
    if (Clock::now() >= end) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

// Handles the calling thread's messages for a while.
inline void PumpFor(int milliseconds) {
  PumpUntil([] { return false; }, milliseconds);
}

inline std::wstring WindowText(HWND window) {
  wchar_t text[4096] = {};
  GetWindowTextW(window, text, 4096);
  return text;
}

inline std::wstring ClassOf(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return name;
}

struct WindowSearch {
  const std::wstring* windowClass;
  HWND found = nullptr;
};

inline BOOL CALLBACK MatchWindow(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<WindowSearch*>(data);
  if (IsWindowVisible(window) && ClassOf(window) == *search->windowClass) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

inline BOOL CALLBACK CollectStaticText(HWND child, LPARAM data) {
  if (ClassOf(child) == L"Static") reinterpret_cast<std::vector<std::wstring>*>(data)->push_back(WindowText(child));
  return TRUE;
}

// The first visible top-level window of class `windowClass` that `thread` owns; nullptr after
// `timeoutMs`. For use on another thread while `thread` is inside a modal call.
inline HWND WaitForWindowOfThread(DWORD thread, const std::wstring& windowClass, int timeoutMs = 10000) {
  WindowSearch search{&windowClass};
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < end) {
    EnumThreadWindows(thread, MatchWindow, reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr) return search.found;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return nullptr;
}

// The texts of a window's children of class "Static", in order.
inline std::vector<std::wstring> StaticTexts(HWND window) {
  std::vector<std::wstring> texts;
  EnumChildWindows(window, CollectStaticText, reinterpret_cast<LPARAM>(&texts));
  return texts;
}

// Runs `act` on a thread of its own; joined when this goes out of scope.
class OtherThread {
 public:
  explicit OtherThread(std::function<void()> act) : thread_(std::move(act)) {}
  ~OtherThread() { Join(); }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

// The block that the shell hands to a window with WM_DROPFILES: a DROPFILES header, then the
// paths in the ANSI code page, each zero-terminated, and one more zero (two for no path: the
// list ends where two zeros meet). Whoever handles the drop frees it (DragFinish).
inline HDROP MakeDrop(const std::vector<std::string>& paths) {
  std::size_t size = sizeof(DROPFILES) + 2;
  for (const std::string& path : paths) size += path.size() + 1;
  HGLOBAL block = GlobalAlloc(GHND, size);
  auto* header = static_cast<DROPFILES*>(GlobalLock(block));
  header->pFiles = sizeof(DROPFILES);
  header->fWide = FALSE;
  char* at = reinterpret_cast<char*>(header) + sizeof(DROPFILES);
  for (const std::string& path : paths) {
    std::copy(path.begin(), path.end(), at);
    at += path.size() + 1;  // GHND zeroed the block: the terminators are there already
  }
  GlobalUnlock(block);
  return static_cast<HDROP>(block);
}

}  // namespace qerith::test
