#include "platform/win32/user32.h"

namespace qerith::platform::win32::user32 {

QERITH_DEFINE_OPERATION(kLibrary, DispatchMessageA);
QERITH_DEFINE_OPERATION(kLibrary, MsgWaitForMultipleObjects);
QERITH_DEFINE_OPERATION(kLibrary, PeekMessageA);
QERITH_DEFINE_OPERATION(kLibrary, PostQuitMessage);
QERITH_DEFINE_OPERATION(kLibrary, TranslateMessage);

}  // namespace qerith::platform::win32::user32
