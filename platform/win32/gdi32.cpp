/*
 * Defines the gdi32.dll bindings that the header declares, one line for each operation callers
 * use.
 */
#include "platform/win32/gdi32.h"

namespace qerith::platform::win32::gdi32 {

QERITH_DEFINE_OPERATION(kLibrary, CreateFontIndirectW);
QERITH_DEFINE_OPERATION(kLibrary, DeleteObject);
QERITH_DEFINE_OPERATION(kLibrary, SetBkColor);
QERITH_DEFINE_OPERATION(kLibrary, SetTextColor);

}  // namespace qerith::platform::win32::gdi32
