/*
 * Defines the ole32.dll bindings through which threads enter and leave COM and create its objects.
 */
#include "platform/win32/ole32.h"

namespace qerith::platform::win32::ole32 {

QERITH_DEFINE_OPERATION(kLibrary, CLSIDFromProgID);
QERITH_DEFINE_OPERATION(kLibrary, CoCreateInstance);
QERITH_DEFINE_OPERATION(kLibrary, CoInitialize);
QERITH_DEFINE_OPERATION(kLibrary, CoUninitialize);

}  // namespace qerith::platform::win32::ole32
