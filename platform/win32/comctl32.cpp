/*
 * Defines the bound-function object for the operation that the header declares.
 */
#include "platform/win32/comctl32.h"

namespace qerith::platform::win32::comctl32 {

QERITH_DEFINE_OPERATION(kLibrary, InitCommonControlsEx);

}  // namespace qerith::platform::win32::comctl32
