#pragma once
// The user's documents folder.
#include "text/text.h"

namespace qerith::platform {

// The documents folder, ending in a separator; the empty text when it cannot be determined.
Text DocumentsFolder();

}  // namespace qerith::platform
