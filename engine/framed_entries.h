#pragma once
// Entries of the files that the program appends to and that a crash may tear: each entry checks
// itself, so a reader steps over torn or damaged bytes and keeps every intact entry.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "text/text.h"

namespace qerith {

// "QJ", the kind byte, the payload's length (4 bytes, little-endian), the first 4 bytes of the
// MD5 of kind, length and payload, then the payload XORed with the name log's mask.
Text FramedEntry(char kind, std::string_view payload);

// A kind of entry that a reader takes, and the longest payload that one of it may have: an
// entry that claims more is damaged, and is stepped over without being read.
struct FrameKind {
  char kind = 0;
  std::uint32_t maxPayload = 0;
};

struct ParsedEntry {
  char kind = 0;
  Text payload;
};

// What reading cost: the bytes hashed to check entries, intact or not.
struct FrameReadCost {
  std::uint64_t bytesHashed = 0;
};

// Every intact entry whose kind is one of `kinds`, in file order. After a damaged entry the
// reader goes on at the next "QJ". Its cost stays linear in the file's size, whatever the file
// holds: checking entries that turn out damaged may cost at most the file's size again (and
// 64 KiB more, for small files); once that is spent, an entry whose check would cost more than
// is left is stepped over unchecked. What a crash or a bad disk leaves costs far less, so only a
// file made to be slow to read can lose intact entries to this.
std::vector<ParsedEntry> ParseFramedEntries(std::string_view bytes, std::initializer_list<FrameKind> kinds,
                                            FrameReadCost* cost = nullptr);

}  // namespace qerith
