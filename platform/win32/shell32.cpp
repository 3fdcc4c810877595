#include "platform/win32/shell32.h"

namespace qerith::platform::win32::shell32 {

QERITH_DEFINE_OPERATION(kLibrary, SHGetSpecialFolderPathA);

}  // namespace qerith::platform::win32::shell32
