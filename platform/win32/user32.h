#pragma once
// The operations of user32.dll that the program calls, each bound by name at its first call.
// Windows, dialogs, menus, message boxes and the calling thread's messages.
#include "platform/win32/bound_function.h"
#include "platform/win32/windows_api.h"

namespace qerith::platform::win32::user32 {

inline constexpr char kLibrary[] = "user32.dll";

QERITH_DECLARE_OPERATION(AllowSetForegroundWindow);
QERITH_DECLARE_OPERATION(AppendMenuW);
QERITH_DECLARE_OPERATION(CallNextHookEx);
QERITH_DECLARE_OPERATION(CallWindowProcW);
QERITH_DECLARE_OPERATION(ChangeWindowMessageFilter);
QERITH_DECLARE_OPERATION(CheckMenuItem);
QERITH_DECLARE_OPERATION(CreateMenu);
QERITH_DECLARE_OPERATION(CreatePopupMenu);
QERITH_DECLARE_OPERATION(CreateWindowExW);
QERITH_DECLARE_OPERATION(DefWindowProcW);
QERITH_DECLARE_OPERATION(DeleteMenu);
QERITH_DECLARE_OPERATION(DestroyMenu);
QERITH_DECLARE_OPERATION(DestroyWindow);
QERITH_DECLARE_OPERATION(DialogBoxParamW);
QERITH_DECLARE_OPERATION(DispatchMessageA);
QERITH_DECLARE_OPERATION(DispatchMessageW);
QERITH_DECLARE_OPERATION(EndDialog);
QERITH_DECLARE_OPERATION(EnumThreadWindows);
QERITH_DECLARE_OPERATION(FindWindowExW);
QERITH_DECLARE_OPERATION(GetClassNameW);
QERITH_DECLARE_OPERATION(GetCursorPos);
QERITH_DECLARE_OPERATION(GetDlgItem);
QERITH_DECLARE_OPERATION(GetMenuState);
QERITH_DECLARE_OPERATION(GetMessageW);
QERITH_DECLARE_OPERATION(GetSubMenu);
QERITH_DECLARE_OPERATION(GetSysColor);
QERITH_DECLARE_OPERATION(GetSysColorBrush);
QERITH_DECLARE_OPERATION(GetSystemMetrics);
QERITH_DECLARE_OPERATION(GetWindow);
QERITH_DECLARE_OPERATION(GetWindowLongW);
QERITH_DECLARE_OPERATION(GetWindowTextLengthW);
QERITH_DECLARE_OPERATION(GetWindowTextW);
QERITH_DECLARE_OPERATION(GetWindowThreadProcessId);
QERITH_DECLARE_OPERATION(InsertMenuW);
QERITH_DECLARE_OPERATION(IsChild);
QERITH_DECLARE_OPERATION(IsIconic);
QERITH_DECLARE_OPERATION(IsWindow);
QERITH_DECLARE_OPERATION(IsWindowVisible);
QERITH_DECLARE_OPERATION(KillTimer);
QERITH_DECLARE_OPERATION(LoadCursorW);
QERITH_DECLARE_OPERATION(MessageBoxW);
QERITH_DECLARE_OPERATION(MsgWaitForMultipleObjects);
QERITH_DECLARE_OPERATION(PeekMessageA);
QERITH_DECLARE_OPERATION(PostMessageW);
QERITH_DECLARE_OPERATION(PostQuitMessage);
QERITH_DECLARE_OPERATION(RegisterClassExW);
QERITH_DECLARE_OPERATION(RegisterWindowMessageW);
QERITH_DECLARE_OPERATION(ReleaseCapture);
QERITH_DECLARE_OPERATION(SendMessageTimeoutW);
QERITH_DECLARE_OPERATION(SendMessageW);
QERITH_DECLARE_OPERATION(SetDlgItemTextW);
QERITH_DECLARE_OPERATION(SetForegroundWindow);
QERITH_DECLARE_OPERATION(SetLayeredWindowAttributes);
QERITH_DECLARE_OPERATION(SetTimer);
QERITH_DECLARE_OPERATION(SetWindowLongA);
QERITH_DECLARE_OPERATION(SetWindowLongW);
#if defined(_WIN64)
// Window data as wide as a pointer. 32-bit user32.dll has no such operations: there the
// headers make GetWindowLongPtrW and SetWindowLongPtrW the names of the two above.
QERITH_DECLARE_OPERATION(GetWindowLongPtrW);
QERITH_DECLARE_OPERATION(SetWindowLongPtrW);
#endif
QERITH_DECLARE_OPERATION(SetWindowPos);
QERITH_DECLARE_OPERATION(SetWindowTextW);
QERITH_DECLARE_OPERATION(SetWindowsHookExW);
QERITH_DECLARE_OPERATION(ShowWindow);
QERITH_DECLARE_OPERATION(SystemParametersInfoW);
QERITH_DECLARE_OPERATION(TrackPopupMenu);
QERITH_DECLARE_OPERATION(TranslateMessage);
QERITH_DECLARE_OPERATION(UnhookWindowsHookEx);
QERITH_DECLARE_OPERATION(UpdateWindow);

// A message box that also closes by itself when its time runs out, returning MB_TIMEDOUT then.
// The system exports it without declaring it.
using MessageBoxTimeoutWPointer = int(WINAPI*)(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type, WORD language,
                                               DWORD milliseconds);
extern BoundFunction<MessageBoxTimeoutWPointer> MessageBoxTimeoutW;
inline constexpr int kMessageBoxTimedOut = 32000;

}  // namespace qerith::platform::win32::user32
