#pragma once
// Files made to be expensive to read, for the tests and benchmarks of the readers: what another
// program of the user's (or anyone who can write the documents folder) may leave where the
// program's own files lie.
#include <cstddef>
#include <cstdint>
#include <string>

namespace qerith::test {

// A settings file of lines holding only "[": each is a section line without its "]".
inline std::string BracketLines(std::size_t size) {
  std::string file;
  file.reserve(size);
  while (file.size() + 2 <= size) file += "[\n";
  return file;
}

// Entry headers of one kind ("QJ", the kind, a length, a check that fits nothing), one after
// another, each claiming `claim` bytes of payload; a claim of 0 claims everything to the file's
// end. Nothing in it is an intact entry.
inline std::string LengthClaims(char kind, std::uint32_t claim, std::size_t size) {
  constexpr std::size_t kHeader = 11;
  std::string file;
  file.reserve(size);
  while (file.size() + kHeader <= size) {
    const std::uint32_t length = claim != 0 ? claim : static_cast<std::uint32_t>(size - file.size() - kHeader);
    file += "QJ";
    file += kind;
    for (int n = 0; n < 4; ++n) file += static_cast<char>(length >> (8 * n));
    file += "\xff\xff\xff\xff";
  }
  file.resize(size, '\0');
  return file;
}

// A checks file of long length claims, each to the end of the file.
inline std::string ChecksOfLongClaims(std::size_t size) { return LengthClaims('C', 0, size); }

// A ledger of work-file entries that no job wrote, each claiming 64 KiB: as long as a path may be.
inline std::string DeadLedger(std::size_t size) { return LengthClaims('W', 16 + (64 << 10), size); }

}  // namespace qerith::test
