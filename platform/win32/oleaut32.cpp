/*
 * Defines the oleaut32.dll bindings for allocating, measuring and freeing automation strings and
 * for clearing variants.
 */
#include "platform/win32/oleaut32.h"

namespace qerith::platform::win32::oleaut32 {

QERITH_DEFINE_OPERATION(kLibrary, SysAllocStringLen);
QERITH_DEFINE_OPERATION(kLibrary, SysFreeString);
QERITH_DEFINE_OPERATION(kLibrary, SysStringLen);
QERITH_DEFINE_OPERATION(kLibrary, VariantClear);

}  // namespace qerith::platform::win32::oleaut32
