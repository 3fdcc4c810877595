#pragma once
// The operations of comctl32.dll that the program calls, each bound by name at its first call.
// The common controls' window classes (the progress bar).
#include "platform/win32/bound_function.h"
#include "platform/win32/windows_api.h"
#include <commctrl.h>

namespace qerith::platform::win32::comctl32 {

inline constexpr char kLibrary[] = "comctl32.dll";

QERITH_DECLARE_OPERATION(InitCommonControlsEx);

}  // namespace qerith::platform::win32::comctl32
