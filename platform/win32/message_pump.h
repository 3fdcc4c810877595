#pragma once
// The calling thread's own window messages.

namespace qerith::platform::win32 {

// Takes, translates and dispatches every message waiting for the calling thread, stopping
// early at a quit message, which stays for the thread's message loop.
void HandleWaitingMessages();

}  // namespace qerith::platform::win32
