#pragma once
// The operations of advapi32.dll that the program calls, each bound by name at its first call.
// The registry and the calling process's user.
#include "platform/win32/bound_function.h"
#include "platform/win32/windows_api.h"
#include <sddl.h>

namespace qerith::platform::win32::advapi32 {

inline constexpr char kLibrary[] = "advapi32.dll";

QERITH_DECLARE_OPERATION(ConvertSidToStringSidW);
QERITH_DECLARE_OPERATION(GetTokenInformation);
QERITH_DECLARE_OPERATION(OpenProcessToken);
QERITH_DECLARE_OPERATION(RegCloseKey);
QERITH_DECLARE_OPERATION(RegCreateKeyA);
QERITH_DECLARE_OPERATION(RegOpenKeyExA);
QERITH_DECLARE_OPERATION(RegQueryValueExA);
QERITH_DECLARE_OPERATION(RegSetValueExA);

}  // namespace qerith::platform::win32::advapi32
