#include "platform/delay.h"

#include <time.h>

#include <cerrno>

namespace qerith::platform {

void Delay(int milliseconds) {
  if (milliseconds <= 0) return;
  timespec wait{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

// A job's thread owns no windows here: nothing is waiting for it.
void PumpMessages() {}

}  // namespace qerith::platform
