#pragma once
// The Windows system folder, where the skin kit is written when the program's folder lacks it.
#include "text/text.h"

namespace qerith::platform::win32 {

// The system folder, ending in a backslash, in the ANSI code page (the file functions' own);
// the empty text when the system reports none.
Text SystemFolderPath();

}  // namespace qerith::platform::win32
