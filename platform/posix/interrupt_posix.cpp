/*
 * Turns SIGINT, SIGTERM and SIGHUP into a store of true in the caller's atomic flag, which must
 * outlive the handlers because nothing here takes them down again.
 */
#include "platform/interrupt.h"

#include <csignal>

namespace qerith::platform {
namespace {

std::atomic<bool>* g_flag = nullptr;

extern "C" void OnInterrupt(int) {
  if (g_flag != nullptr) g_flag->store(true);
}

}  // namespace

void CatchInterrupts(std::atomic<bool>* flag) {
  // Set before the handlers are installed, so that even the first signal finds it.
  g_flag = flag;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

}  // namespace qerith::platform
