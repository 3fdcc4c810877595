// errno and strerror_r, whose words follow the program's locale (the windows take the user's).
#include <cerrno>
#include <cstring>

#include "platform/system_error.h"

namespace qerith::platform {

SystemError LastSystemError() { return SystemError{static_cast<std::uint32_t>(errno)}; }

Text SystemErrorText(SystemError error) {
  if (!error) return Text();
  char buffer[256];
  // The GNU form: it returns the text, which may or may not be in `buffer`.
  const char* text = ::strerror_r(static_cast<int>(error.code), buffer, sizeof buffer);
  return text != nullptr ? Text(text) : Text();
}

}  // namespace qerith::platform
