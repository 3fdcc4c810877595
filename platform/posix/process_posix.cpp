/*
 * Finds the running program's own file through the /proc/self/exe link and changes the working
 * directory, reporting failure as an empty text or false.
 */
#include "platform/process.h"

#include <unistd.h>

#include <climits>

namespace qerith::platform {

Text ExecutablePath() {
  char buffer[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  // readlink cuts a long path without an error, so a full buffer counts as failure.
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return Text();
  return Text(buffer, static_cast<std::size_t>(n));
}

bool SetCurrentFolder(const Text& path) { return !path.empty() && ::chdir(path.c_str()) == 0; }

}  // namespace qerith::platform
