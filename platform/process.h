#pragma once
// The running program: its own file and its current folder.
#include "text/text.h"

namespace qerith::platform {

Text ExecutablePath();  // full path of the program's own file; empty on failure
bool SetCurrentFolder(const Text& path);

}  // namespace qerith::platform
