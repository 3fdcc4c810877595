#pragma once
// The user's request to stop (Ctrl-C on a terminal).
#include <atomic>

namespace qerith::platform {

// From now on an interrupt sets `flag` instead of ending the process.
void CatchInterrupts(std::atomic<bool>* flag);

}  // namespace qerith::platform
