#include "platform/terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "text/wipe.h"

namespace qerith::platform {

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

int TerminalColumns() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

void WriteStandardText(StandardStream stream, Utf8View text) {
  std::FILE* file = stream == StandardStream::Output ? stdout : stderr;
  const std::string_view bytes = Utf8Bytes(text);
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fflush(file);
}

std::optional<std::string> ReadSecretLine(Utf8View prompt) {
  const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (tty < 0) return std::nullopt;
  termios shown{};
  if (::tcgetattr(tty, &shown) != 0) {
    ::close(tty);
    return std::nullopt;
  }
  termios hidden = shown;
  hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  hidden.c_lflag |= ECHONL;  // the user still sees the line end
  // Echo goes off before the prompt shows, so that nothing typed after it shows.
  ::tcsetattr(tty, TCSANOW, &hidden);
  const std::string_view bytes = Utf8Bytes(prompt);
  static_cast<void>(::write(tty, bytes.data(), bytes.size()));  // a prompt that does not show is no reason to fail
  std::string line;
  line.reserve(1024);
  bool ended = false;
  for (char c = 0;;) {
    const ssize_t got = ::read(tty, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ended = true;
      break;
    }
    if (c == '\n') break;
    // Kept within its first buffer, so that no copy of the secret is left behind in freed memory.
    if (line.size() + 1 < line.capacity()) line.push_back(c);
  }
  ::tcsetattr(tty, TCSANOW, &shown);
  ::close(tty);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (ended && line.empty()) return std::nullopt;
  return line;
}

}  // namespace qerith::platform
