#pragma once
// Conversions between UTF-8, in which the program's own texts are written, and the system's
// multibyte encoding, in which paths, settings keys and the name log are kept.
#include <string>
#include <string_view>

#include "common/text.h"

namespace qerith::platform {

Text SystemTextFromUtf8(std::string_view utf8);  // identity on Linux
std::string Utf8FromSystemText(const Text& text); // identity on Linux

}  // namespace qerith::platform
