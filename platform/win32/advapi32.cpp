/*
 * Defines the bound-function objects that the header declares, one for each operation. Each is
 * initialized at compile time with its library's name and its own, so other static initializers
 * may already call it, and it keeps the address that its first call finds.
 */
#include "platform/win32/advapi32.h"

namespace qerith::platform::win32::advapi32 {

QERITH_DEFINE_OPERATION(kLibrary, ConvertSidToStringSidW);
QERITH_DEFINE_OPERATION(kLibrary, ConvertStringSecurityDescriptorToSecurityDescriptorW);
QERITH_DEFINE_OPERATION(kLibrary, GetSecurityInfo);
QERITH_DEFINE_OPERATION(kLibrary, GetTokenInformation);
QERITH_DEFINE_OPERATION(kLibrary, ImpersonateNamedPipeClient);
QERITH_DEFINE_OPERATION(kLibrary, OpenProcessToken);
QERITH_DEFINE_OPERATION(kLibrary, OpenThreadToken);
QERITH_DEFINE_OPERATION(kLibrary, RegCloseKey);
QERITH_DEFINE_OPERATION(kLibrary, RegCreateKeyA);
QERITH_DEFINE_OPERATION(kLibrary, RegOpenKeyExA);
QERITH_DEFINE_OPERATION(kLibrary, RegQueryValueExA);
QERITH_DEFINE_OPERATION(kLibrary, RegSetValueExA);
QERITH_DEFINE_OPERATION(kLibrary, RevertToSelf);

}  // namespace qerith::platform::win32::advapi32
