#pragma once
// The operations of advapi32.dll that the program calls, each bound by name at its first call.
// The registry, the calling process's user, and the security of the objects the programs of
// one user share.
#include "platform/win32/bound_function.h"
#include "platform/win32/windows_api.h"
#include <aclapi.h>
#include <sddl.h>

namespace qerith::platform::win32::advapi32 {

inline constexpr char kLibrary[] = "advapi32.dll";

QERITH_DECLARE_OPERATION(ConvertSidToStringSidW);
QERITH_DECLARE_OPERATION(ConvertStringSecurityDescriptorToSecurityDescriptorW);
QERITH_DECLARE_OPERATION(GetSecurityInfo);
QERITH_DECLARE_OPERATION(GetTokenInformation);
QERITH_DECLARE_OPERATION(ImpersonateNamedPipeClient);
QERITH_DECLARE_OPERATION(OpenProcessToken);
QERITH_DECLARE_OPERATION(OpenThreadToken);
QERITH_DECLARE_OPERATION(RegCloseKey);
QERITH_DECLARE_OPERATION(RegCreateKeyA);
QERITH_DECLARE_OPERATION(RegOpenKeyExA);
QERITH_DECLARE_OPERATION(RegQueryValueExA);
QERITH_DECLARE_OPERATION(RegSetValueExA);
QERITH_DECLARE_OPERATION(RevertToSelf);

}  // namespace qerith::platform::win32::advapi32
