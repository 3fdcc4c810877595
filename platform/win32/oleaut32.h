#pragma once
// The operations of oleaut32.dll that the program calls, each bound by name at its first call.
// Automation strings and variants.
#include "platform/win32/bound_function.h"
#include "platform/win32/windows_api.h"
#include <oleauto.h>

namespace qerith::platform::win32::oleaut32 {

inline constexpr char kLibrary[] = "oleaut32.dll";

QERITH_DECLARE_OPERATION(SysAllocStringLen);
QERITH_DECLARE_OPERATION(SysFreeString);
QERITH_DECLARE_OPERATION(SysStringLen);
QERITH_DECLARE_OPERATION(VariantClear);

}  // namespace qerith::platform::win32::oleaut32
