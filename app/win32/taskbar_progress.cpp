/*
 * Shows a percentage on a window's taskbar button through the shell's ITaskbarList3, which the
 * first Show makes and Release lets go; Hide never makes it.
 */
#include "app/win32/taskbar_progress.h"

#include <objbase.h>
#include <shobjidl.h>

#include "platform/win32/ole32.h"

namespace qerith::win32 {
namespace {

namespace ole = platform::win32::ole32;

// The shell's taskbar list and the interface with the progress (Windows 7).
constexpr CLSID kTaskbarListClass = {0x56FDF344, 0xFD6D, 0x11D0, {0x95, 0x8A, 0x00, 0x60, 0x97, 0xC9, 0xA0, 0x90}};
constexpr IID kTaskbarList3Interface = {0xEA1AFB91, 0x9E28, 0x4B86, {0x90, 0xE9, 0x9E, 0x9F, 0x8A, 0x5E, 0xEF, 0xAF}};

}  // namespace

TaskbarProgress::~TaskbarProgress() { Release(); }

ITaskbarList3* TaskbarProgress::List() {
  // One attempt per object: after a failure or a Release, list_ is null while tried_ stays set, so
  // later calls get null and Show does nothing.
  if (tried_) return list_;
  tried_ = true;
  // The list is an apartment object of the window's thread, which handles messages.
  comEntered_ = SUCCEEDED(ole::CoInitialize(nullptr));
  void* object = nullptr;
  if (FAILED(
          ole::CoCreateInstance(kTaskbarListClass, nullptr, CLSCTX_INPROC_SERVER, kTaskbarList3Interface, &object)) ||
      object == nullptr) {
    return nullptr;
  }
  auto* list = static_cast<ITaskbarList3*>(object);
  if (FAILED(list->HrInit())) {
    list->Release();
    return nullptr;
  }
  list_ = list;
  return list_;
}

void TaskbarProgress::Show(HWND window, int percent) {
  ITaskbarList3* list = List();
  if (list == nullptr || window == nullptr) return;
  list->SetProgressState(window, TBPF_NORMAL);
  list->SetProgressValue(window, static_cast<ULONGLONG>(percent), 100);
}

void TaskbarProgress::Hide(HWND window) {
  if (list_ == nullptr || window == nullptr) return;
  list_->SetProgressState(window, TBPF_NOPROGRESS);
}

void TaskbarProgress::Release() {
  if (list_ != nullptr) list_->Release();
  list_ = nullptr;
  // Comes after the list's release, as COM objects must go before their thread leaves COM.
  // Clearing the flag keeps the destructor's Release from leaving a second time after an explicit
  // one.
  if (comEntered_) ole::CoUninitialize();
  comEntered_ = false;
}

}  // namespace qerith::win32
