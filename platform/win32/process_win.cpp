#include "platform/process.h"

#include <string>

#include "platform/win32/kernel32.h"

namespace qerith::platform {

Text ExecutablePath() {
  // Paths may be longer than MAX_PATH; the call says so by filling the buffer to its end.
  for (DWORD size = MAX_PATH; size <= 32768; size *= 2) {
    std::string buffer(size, '\0');
    DWORD length = win32::kernel32::GetModuleFileNameA(nullptr, buffer.data(), size);
    if (length == 0) return Text();
    if (length < size) return Text(buffer.data(), length);
  }
  return Text();
}

bool SetCurrentFolder(const Text& path) {
  return !path.empty() && win32::kernel32::SetCurrentDirectoryA(path.c_str()) != 0;
}

}  // namespace qerith::platform
