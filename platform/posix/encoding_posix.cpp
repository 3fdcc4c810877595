#include "platform/encoding.h"

namespace qerith::platform {

// UTF-8 is the system's own multibyte encoding here.
Text SystemTextFromUtf8(Utf8View utf8) { return Text(Utf8Bytes(utf8)); }
Utf8 Utf8FromSystemText(const Text& text) { return Utf8FromBytes(text); }

}  // namespace qerith::platform
