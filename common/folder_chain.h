#pragma once
// Folders made with every missing folder above them.
#include "text/text.h"

namespace qerith {

// Creates the folder and every missing folder above it; refusals are ignored.
void CreateFolderChain(const Text& path);
// The first path along the chain from the root down to the folder at `path` that is there and is
// no folder (a file, or a link to one), so that the folder cannot be made; empty when none is.
Text FileInTheWayOf(const Text& path);

}  // namespace qerith
