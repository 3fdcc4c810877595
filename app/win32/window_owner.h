#pragma once
// Finds the object behind one of the program's windows from inside its window procedure.
#include "platform/win32/user32.h"
#include "platform/win32/windows_api.h"

namespace qerith::win32 {

// The object that created `window` with itself as CreateWindowExW's last argument, for the
// window procedure's `message`: taken from the creation data at WM_NCCREATE, where it is kept
// in the window's user data and its member `handle` learns the window; read back from the user
// data for every later message. Null for messages before WM_NCCREATE and once the owner has
// cleared the user data.
template <typename Owner>
Owner* WindowOwner(HWND window, UINT message, LPARAM lParam, HWND Owner::*handle) {
  namespace u32 = platform::win32::user32;
  if (message != WM_NCCREATE) return reinterpret_cast<Owner*>(u32::GetWindowLongPtrW(window, GWLP_USERDATA));
  auto* owner = static_cast<Owner*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
  u32::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
  if (owner != nullptr) owner->*handle = window;
  return owner;
}

}  // namespace qerith::win32
