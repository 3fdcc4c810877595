#pragma once
// Entries of the files that the program appends to and that a crash may tear: each entry checks
// itself, so a reader steps over torn or damaged bytes and keeps every intact entry.
#include <string_view>
#include <vector>

#include "text/text.h"

namespace qerith {

// "QJ", the kind byte, the payload's length (4 bytes, little-endian), the first 4 bytes of the
// MD5 of kind, length and payload, then the payload XORed with the name log's mask.
Text FramedEntry(char kind, std::string_view payload);

struct ParsedEntry {
  char kind = 0;
  Text payload;
};
// Every intact entry whose kind is one of `kinds`, in file order.
std::vector<ParsedEntry> ParseFramedEntries(std::string_view bytes, std::string_view kinds);

}  // namespace qerith
