#pragma once
// The operations of ole32.dll that the program calls, each bound by name at its first call.
// COM on the calling thread and the creation of objects.
#include "platform/win32/bound_function.h"
#include "platform/win32/windows_api.h"
#include <objbase.h>

namespace qerith::platform::win32::ole32 {

inline constexpr char kLibrary[] = "ole32.dll";

QERITH_DECLARE_OPERATION(CLSIDFromProgID);
QERITH_DECLARE_OPERATION(CoCreateInstance);
QERITH_DECLARE_OPERATION(CoInitialize);
QERITH_DECLARE_OPERATION(CoUninitialize);

}  // namespace qerith::platform::win32::ole32
