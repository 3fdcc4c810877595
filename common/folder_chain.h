#pragma once
// Folders made with every missing folder above them.
#include "text/text.h"

namespace qerith {

// Creates the folder and every missing folder above it; refusals are ignored.
void CreateFolderChain(const Text& path);

}  // namespace qerith
