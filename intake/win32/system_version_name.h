#pragma once
// The display name of the running Windows version, queried afresh at every call.
#include "text/text.h"

namespace qerith::win32 {

// SystemVersionNameOf the facts that this system reports: the version record (GetVersionExA),
// the processor architecture (GetSystemInfo), the true version numbers (RtlGetNtVersionNumbers)
// and, where the version needs them, RtlGetProductInfo, GetSystemMetrics(SM_SERVERR2) and the
// registry's "ProductName".
Text SystemVersionName();

}  // namespace qerith::win32
