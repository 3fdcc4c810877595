#pragma once
// Whole-file reading and writing for small files (settings, the skin kit).
#include <optional>

#include "text/text.h"

namespace qerith {

// The whole content of a regular file; no bytes for a missing or unreadable file, a folder,
// an empty path or an empty file.
Bytes ReadWholeFile(const Text& path);

// As ReadWholeFile, but nullopt when the file is missing or cannot be read, so that an empty
// file can be told from a failure.
std::optional<Bytes> ReadWholeFileChecked(const Text& path);

// Creates or truncates the file and writes all the bytes; true when everything succeeded.
// Creates no folder. A failure while writing may leave a shorter file.
bool WriteWholeFile(const Text& path, const Bytes& data);

}  // namespace qerith
