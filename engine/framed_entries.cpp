#include "engine/framed_entries.h"

#include <algorithm>
#include <array>

#include "common/md5.h"
#include "engine/name_log_codec.h"

namespace qerith {
namespace {

constexpr std::string_view kEntryMagic = "QJ";
constexpr std::size_t kEntryHeader = 11;
// What checking any entry costs beyond its payload: about one block of MD5.
constexpr std::uint64_t kCheckOverhead = 64;
// What checks of damaged entries may cost in a small file, beyond the file's size.
constexpr std::uint64_t kSpareForSmallFiles = 64 << 10;

std::uint32_t Load32(const char* p) {
  auto* u = reinterpret_cast<const unsigned char*>(p);
  return std::uint32_t(u[0]) | std::uint32_t(u[1]) << 8 | std::uint32_t(u[2]) << 16 | std::uint32_t(u[3]) << 24;
}

// The check of an entry: the first 4 bytes of the MD5 of kind, length and the plain payload.
// `masked` says whether `payload` is still XORed with the mask, as it lies in a file; it is
// unmasked piece by piece, so that an entry is never copied before it proved intact.
std::uint32_t EntryCheck(char kind, std::string_view payload, bool masked) {
  const auto length = static_cast<std::uint32_t>(payload.size());
  Md5 md5;
  const char head[5] = {kind, static_cast<char>(length), static_cast<char>(length >> 8),
                        static_cast<char>(length >> 16), static_cast<char>(length >> 24)};
  md5.Update(head, sizeof head);
  if (!masked) {
    md5.Update(payload.data(), payload.size());
  } else {
    std::array<char, 4096> piece;
    for (std::size_t at = 0; at < payload.size(); at += piece.size()) {
      const std::size_t size = std::min(piece.size(), payload.size() - at);
      for (std::size_t n = 0; n < size; ++n) piece[n] = static_cast<char>(payload[at + n] ^ kLogMask);
      md5.Update(piece.data(), size);
    }
  }
  Md5::Digest digest = md5.Final();
  return std::uint32_t(digest[0]) | std::uint32_t(digest[1]) << 8 | std::uint32_t(digest[2]) << 16 |
         std::uint32_t(digest[3]) << 24;
}

}  // namespace

Text FramedEntry(char kind, std::string_view payload) {
  auto length = static_cast<std::uint32_t>(payload.size());
  std::uint32_t check = EntryCheck(kind, payload, /*masked=*/false);
  Text entry;
  entry.reserve(kEntryHeader + payload.size());
  entry.append(kEntryMagic);
  entry += kind;
  for (int n = 0; n < 4; ++n) entry += static_cast<char>(length >> (8 * n));
  for (int n = 0; n < 4; ++n) entry += static_cast<char>(check >> (8 * n));
  for (char c : payload) entry += static_cast<char>(c ^ kLogMask);
  return entry;
}

std::vector<ParsedEntry> ParseFramedEntries(std::string_view bytes, std::initializer_list<FrameKind> kinds,
                                            FrameReadCost* cost) {
  std::array<bool, 256> wanted{};
  std::array<std::uint32_t, 256> maxPayload{};
  for (const FrameKind& k : kinds) {
    wanted[static_cast<unsigned char>(k.kind)] = true;
    maxPayload[static_cast<unsigned char>(k.kind)] = k.maxPayload;
  }
  std::vector<ParsedEntry> entries;
  const std::size_t size = bytes.size();
  std::uint64_t spare = size + kSpareForSmallFiles;  // what checks of damaged entries may still cost
  std::uint64_t hashed = 0;
  std::size_t at = 0;
  // A "QJ" cannot begin again at its own "J": after one that starts no intact entry, the next
  // may begin two bytes on.
  for (; (at = bytes.find(kEntryMagic, at)) != std::string_view::npos && size - at >= kEntryHeader; at += 2) {
    const auto kind = static_cast<unsigned char>(bytes[at + 2]);
    if (!wanted[kind]) continue;
    const std::uint32_t length = Load32(bytes.data() + at + 3);
    if (length > maxPayload[kind] || length > size - at - kEntryHeader) continue;
    const std::uint64_t checkCost = length + kCheckOverhead;
    if (checkCost > spare) continue;
    const std::string_view masked = bytes.substr(at + kEntryHeader, length);
    hashed += 5 + length;
    if (EntryCheck(static_cast<char>(kind), masked, /*masked=*/true) != Load32(bytes.data() + at + 7)) {
      spare -= checkCost;
      continue;
    }
    Text payload(masked);
    for (char& c : payload) c = static_cast<char>(c ^ kLogMask);
    entries.push_back(ParsedEntry{static_cast<char>(kind), std::move(payload)});
    at += kEntryHeader + length - 2;  // the loop's step lands just past the entry
  }
  if (cost != nullptr) cost->bytesHashed = hashed;
  return entries;
}

}  // namespace qerith
