#pragma once
// Conversions between UTF-8, in which the program's own texts are written, and the system's
// multibyte encoding, in which paths, settings keys and the name log are kept.
#include "text/text.h"

namespace qerith::platform {

Text SystemTextFromUtf8(Utf8View utf8);     // the same bytes on Linux
Utf8 Utf8FromSystemText(const Text& text);  // the same bytes on Linux

}  // namespace qerith::platform
