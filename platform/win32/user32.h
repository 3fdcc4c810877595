#pragma once
// The operations of user32.dll that the program calls, each bound by name at its first call.
// The calling thread's messages.
#include "platform/win32/bound_function.h"
#include "platform/win32/windows_api.h"

namespace qerith::platform::win32::user32 {

inline constexpr char kLibrary[] = "user32.dll";

QERITH_DECLARE_OPERATION(DispatchMessageA);
QERITH_DECLARE_OPERATION(MsgWaitForMultipleObjects);
QERITH_DECLARE_OPERATION(PeekMessageA);
QERITH_DECLARE_OPERATION(PostQuitMessage);
QERITH_DECLARE_OPERATION(TranslateMessage);

}  // namespace qerith::platform::win32::user32
