/*
 * Defines the user32.dll bindings that the header declares, in the header's order and all against
 * the one library name kLibrary. The program calls window, menu, dialog and message functions
 * through these objects. An operation is added in both places: declared in the header for its
 * callers and defined once here.
 */
#include "platform/win32/user32.h"

namespace qerith::platform::win32::user32 {

QERITH_DEFINE_OPERATION(kLibrary, AllowSetForegroundWindow);
QERITH_DEFINE_OPERATION(kLibrary, AppendMenuW);
QERITH_DEFINE_OPERATION(kLibrary, CallNextHookEx);
QERITH_DEFINE_OPERATION(kLibrary, CallWindowProcW);
QERITH_DEFINE_OPERATION(kLibrary, ChangeWindowMessageFilter);
QERITH_DEFINE_OPERATION(kLibrary, CheckMenuItem);
QERITH_DEFINE_OPERATION(kLibrary, CreateMenu);
QERITH_DEFINE_OPERATION(kLibrary, CreatePopupMenu);
QERITH_DEFINE_OPERATION(kLibrary, CreateWindowExW);
QERITH_DEFINE_OPERATION(kLibrary, DefWindowProcW);
QERITH_DEFINE_OPERATION(kLibrary, DeleteMenu);
QERITH_DEFINE_OPERATION(kLibrary, DestroyMenu);
QERITH_DEFINE_OPERATION(kLibrary, DestroyWindow);
QERITH_DEFINE_OPERATION(kLibrary, DialogBoxParamW);
// The A and W forms are separate exports, so each has its own binding. They are not
// interchangeable: character messages carry ANSI code page characters through the A form and
// UTF-16 through the W form.
QERITH_DEFINE_OPERATION(kLibrary, DispatchMessageA);
QERITH_DEFINE_OPERATION(kLibrary, DispatchMessageW);
QERITH_DEFINE_OPERATION(kLibrary, EndDialog);
QERITH_DEFINE_OPERATION(kLibrary, EnumThreadWindows);
QERITH_DEFINE_OPERATION(kLibrary, FindWindowExW);
QERITH_DEFINE_OPERATION(kLibrary, GetClassNameW);
QERITH_DEFINE_OPERATION(kLibrary, GetCursorPos);
QERITH_DEFINE_OPERATION(kLibrary, GetDlgItem);
QERITH_DEFINE_OPERATION(kLibrary, GetMenuState);
QERITH_DEFINE_OPERATION(kLibrary, GetMessageW);
QERITH_DEFINE_OPERATION(kLibrary, GetSubMenu);
QERITH_DEFINE_OPERATION(kLibrary, GetSysColor);
QERITH_DEFINE_OPERATION(kLibrary, GetSysColorBrush);
QERITH_DEFINE_OPERATION(kLibrary, GetSystemMetrics);
QERITH_DEFINE_OPERATION(kLibrary, GetWindow);
QERITH_DEFINE_OPERATION(kLibrary, GetWindowLongW);
QERITH_DEFINE_OPERATION(kLibrary, GetWindowTextLengthW);
QERITH_DEFINE_OPERATION(kLibrary, GetWindowTextW);
QERITH_DEFINE_OPERATION(kLibrary, GetWindowThreadProcessId);
QERITH_DEFINE_OPERATION(kLibrary, InsertMenuW);
QERITH_DEFINE_OPERATION(kLibrary, IsChild);
QERITH_DEFINE_OPERATION(kLibrary, IsIconic);
QERITH_DEFINE_OPERATION(kLibrary, IsWindow);
QERITH_DEFINE_OPERATION(kLibrary, IsWindowVisible);
QERITH_DEFINE_OPERATION(kLibrary, KillTimer);
QERITH_DEFINE_OPERATION(kLibrary, LoadCursorW);
QERITH_DEFINE_OPERATION(kLibrary, MessageBoxW);
QERITH_DEFINE_OPERATION(kLibrary, MsgWaitForMultipleObjects);
QERITH_DEFINE_OPERATION(kLibrary, PeekMessageA);
QERITH_DEFINE_OPERATION(kLibrary, PostMessageW);
QERITH_DEFINE_OPERATION(kLibrary, PostQuitMessage);
QERITH_DEFINE_OPERATION(kLibrary, RegisterClassExW);
QERITH_DEFINE_OPERATION(kLibrary, RegisterWindowMessageW);
QERITH_DEFINE_OPERATION(kLibrary, ReleaseCapture);
QERITH_DEFINE_OPERATION(kLibrary, SendMessageTimeoutW);
QERITH_DEFINE_OPERATION(kLibrary, SendMessageW);
QERITH_DEFINE_OPERATION(kLibrary, SetDlgItemTextW);
QERITH_DEFINE_OPERATION(kLibrary, SetForegroundWindow);
QERITH_DEFINE_OPERATION(kLibrary, SetLayeredWindowAttributes);
QERITH_DEFINE_OPERATION(kLibrary, SetTimer);
// A window procedure set through this form makes the window an ANSI one, which receives its text
// in the ANSI code page; the W form below makes it a Unicode one.
QERITH_DEFINE_OPERATION(kLibrary, SetWindowLongA);
QERITH_DEFINE_OPERATION(kLibrary, SetWindowLongW);
#if defined(_WIN64)
// The guard must match the header's. In a 32-bit build these two names stand for GetWindowLongW
// and SetWindowLongW, which already have their lines above.
QERITH_DEFINE_OPERATION(kLibrary, GetWindowLongPtrW);
QERITH_DEFINE_OPERATION(kLibrary, SetWindowLongPtrW);
#endif
QERITH_DEFINE_OPERATION(kLibrary, SetWindowPos);
QERITH_DEFINE_OPERATION(kLibrary, SetWindowTextW);
QERITH_DEFINE_OPERATION(kLibrary, SetWindowsHookExW);
QERITH_DEFINE_OPERATION(kLibrary, ShowWindow);
QERITH_DEFINE_OPERATION(kLibrary, SystemParametersInfoW);
QERITH_DEFINE_OPERATION(kLibrary, TrackPopupMenu);
QERITH_DEFINE_OPERATION(kLibrary, TranslateMessage);
QERITH_DEFINE_OPERATION(kLibrary, UnhookWindowsHookEx);
QERITH_DEFINE_OPERATION(kLibrary, UpdateWindow);

// Written out by hand because the system headers do not declare this function: its type comes from
// the alias in our header, and nothing checks that alias against the real export. The string is
// the name looked up in the library. With constinit the object is ready before any dynamic
// initialization runs.
constinit BoundFunction<MessageBoxTimeoutWPointer> MessageBoxTimeoutW{kLibrary, "MessageBoxTimeoutW"};

}  // namespace qerith::platform::win32::user32
