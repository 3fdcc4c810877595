#pragma once
// How this system spells paths.
#include "text/text.h"

namespace qerith::platform {

extern const char kPathSeparator;  // '/' on Linux, '\\' on Windows
bool IsPathSeparator(char c);      // also '/' on Windows
// Length in bytes of the character that starts at `text[at]` (double-byte code pages).
std::size_t CharacterLength(const Text& text, std::size_t at);
Text AbsolutePath(const Text& path);  // relative to the current folder; unchanged if absolute
// Whether the path names the same file wherever the process stands: "/..." on Linux;
// "X:\..." and "\\server\..." on Windows.
bool IsAbsolutePath(const Text& path);

}  // namespace qerith::platform
