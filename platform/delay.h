#pragma once
// Waiting on a job's thread.

namespace qerith::platform {

// Waits at least `milliseconds`, handling the calling thread's own window messages meanwhile.
void Delay(int milliseconds);
// Hands the calling thread's waiting window messages to their windows, then returns.
void PumpMessages();

}  // namespace qerith::platform
