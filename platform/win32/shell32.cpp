/*
 * Defines the shell32.dll operations for special folders and dropped files that the header
 * declares, each tied to kLibrary.
 */
#include "platform/win32/shell32.h"

namespace qerith::platform::win32::shell32 {

QERITH_DEFINE_OPERATION(kLibrary, DragAcceptFiles);
QERITH_DEFINE_OPERATION(kLibrary, DragFinish);
QERITH_DEFINE_OPERATION(kLibrary, DragQueryFileA);
QERITH_DEFINE_OPERATION(kLibrary, SHGetSpecialFolderPathA);
QERITH_DEFINE_OPERATION(kLibrary, SHGetSpecialFolderPathW);

}  // namespace qerith::platform::win32::shell32
