#include "engine/framed_entries.h"

#include "common/md5.h"
#include "engine/name_log_codec.h"

namespace qerith {
namespace {

constexpr char kEntryMagic[2] = {'Q', 'J'};
constexpr std::size_t kEntryHeader = 11;

std::uint32_t EntryCheck(char kind, std::uint32_t length, const char* payload) {
  Md5 md5;
  char head[5] = {kind, static_cast<char>(length), static_cast<char>(length >> 8), static_cast<char>(length >> 16),
                  static_cast<char>(length >> 24)};
  md5.Update(head, sizeof head);
  md5.Update(payload, length);
  Md5::Digest digest = md5.Final();
  return std::uint32_t(digest[0]) | std::uint32_t(digest[1]) << 8 | std::uint32_t(digest[2]) << 16 |
         std::uint32_t(digest[3]) << 24;
}

std::uint32_t Load32(const char* p) {
  auto* u = reinterpret_cast<const unsigned char*>(p);
  return std::uint32_t(u[0]) | std::uint32_t(u[1]) << 8 | std::uint32_t(u[2]) << 16 | std::uint32_t(u[3]) << 24;
}

}  // namespace

Text FramedEntry(char kind, std::string_view payload) {
  auto length = static_cast<std::uint32_t>(payload.size());
  std::uint32_t check = EntryCheck(kind, length, payload.data());
  Text entry;
  entry.reserve(kEntryHeader + payload.size());
  entry.append(kEntryMagic, 2);
  entry += kind;
  for (int n = 0; n < 4; ++n) entry += static_cast<char>(length >> (8 * n));
  for (int n = 0; n < 4; ++n) entry += static_cast<char>(check >> (8 * n));
  for (char c : payload) entry += static_cast<char>(c ^ kLogMask);
  return entry;
}

std::vector<ParsedEntry> ParseFramedEntries(std::string_view bytes, std::string_view kinds) {
  std::vector<ParsedEntry> entries;
  const char* data = bytes.data();
  const std::size_t size = bytes.size();
  std::size_t at = 0;
  while (at + kEntryHeader <= size) {
    const char kind = data[at + 2];
    if (data[at] != kEntryMagic[0] || data[at + 1] != kEntryMagic[1] || kinds.find(kind) == std::string_view::npos) {
      ++at;
      continue;
    }
    std::uint32_t length = Load32(data + at + 3);
    std::uint32_t check = Load32(data + at + 7);
    if (length > size - at - kEntryHeader) {
      ++at;
      continue;
    }
    Text payload(data + at + kEntryHeader, length);
    for (char& c : payload) c = static_cast<char>(c ^ kLogMask);
    if (EntryCheck(kind, length, payload.data()) != check) {
      ++at;
      continue;
    }
    entries.push_back(ParsedEntry{kind, std::move(payload)});
    at += kEntryHeader + length;
  }
  return entries;
}

}  // namespace qerith
