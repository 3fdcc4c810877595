#pragma once
// Whole-file reading and writing for small files (settings, the skin kit), and a file's digest.
#include <cstdint>
#include <limits>
#include <optional>

#include "text/text.h"

namespace qerith {

inline constexpr std::uint64_t kNoSizeLimit = std::numeric_limits<std::uint64_t>::max();

// The whole content of a regular file; no bytes for a missing or unreadable file, a folder,
// an empty path or an empty file, and for a file of more than `sizeLimit` bytes.
Bytes ReadWholeFile(const Text& path, std::uint64_t sizeLimit = kNoSizeLimit);

// As ReadWholeFile, but nullopt when the file is missing, cannot be read or holds more than
// `sizeLimit` bytes (found while reading, so a file that grows meanwhile counts too), so that
// an empty file can be told from a failure.
std::optional<Bytes> ReadWholeFileChecked(const Text& path, std::uint64_t sizeLimit = kNoSizeLimit);

// The MD5 digest of a file's content as DigestText gives it, read in pieces, so that the memory
// it takes does not grow with the file (a program's own executable, with its debugging
// information, can be tens of MiB); that of no bytes where ReadWholeFile would give none.
Text DigestTextOfFile(const Text& path);

// Creates or truncates the file and writes all the bytes; true when everything succeeded.
// Creates no folder. A failure while writing may leave a shorter file.
bool WriteWholeFile(const Text& path, const Bytes& data);

}  // namespace qerith
