#include "platform/encoding.h"

namespace qerith::platform {

// UTF-8 is the system's own multibyte encoding here.
Text SystemTextFromUtf8(std::string_view utf8) { return Text(utf8); }
std::string Utf8FromSystemText(const Text& text) { return text; }

}  // namespace qerith::platform
