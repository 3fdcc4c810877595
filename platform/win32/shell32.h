#pragma once
// The operations of shell32.dll that the program calls, each bound by name at its first call.
// Special folders.
#include "platform/win32/bound_function.h"
#include "platform/win32/windows_api.h"
#include <shlobj.h>

namespace qerith::platform::win32::shell32 {

inline constexpr char kLibrary[] = "shell32.dll";

QERITH_DECLARE_OPERATION(SHGetSpecialFolderPathA);

}  // namespace qerith::platform::win32::shell32
