#pragma once
// The operations of shell32.dll that the program calls, each bound by name at its first call.
// Special folders and files dropped on a window.
#include "platform/win32/bound_function.h"
#include "platform/win32/windows_api.h"
#include <shellapi.h>
#include <shlobj.h>

namespace qerith::platform::win32::shell32 {

inline constexpr char kLibrary[] = "shell32.dll";

QERITH_DECLARE_OPERATION(DragAcceptFiles);
QERITH_DECLARE_OPERATION(DragFinish);
QERITH_DECLARE_OPERATION(DragQueryFileA);
QERITH_DECLARE_OPERATION(SHGetSpecialFolderPathA);
QERITH_DECLARE_OPERATION(SHGetSpecialFolderPathW);

}  // namespace qerith::platform::win32::shell32
