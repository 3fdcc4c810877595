/*
 * Encodes bytes as Bech32 text and decodes such text back. Both directions regroup bits between
 * bytes and 5-bit values in a small accumulator, and feed each value to PolymodStep, starting from
 * what PolymodOfPrefix returns. The checksum therefore depends on prefix and data alike.
 */
#include "age/bech32.h"

#include <array>
#include <cstdint>

namespace qerith::age {
namespace {

constexpr std::string_view kCharset = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";
constexpr std::size_t kChecksumLength = 6;

std::uint32_t PolymodStep(std::uint32_t checksum, std::uint8_t value) {
  static constexpr std::array<std::uint32_t, 5> kGenerator = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd,
                                                              0x2a1462b3};
  // The checksum is 30 bits wide: its top five bits leave here and each one set mixes in a
  // generator word, while the lower 25 move up to make room for the value.
  const std::uint32_t top = checksum >> 25;
  checksum = ((checksum & 0x1ffffff) << 5) ^ value;
  for (std::size_t n = 0; n < kGenerator.size(); ++n) {
    if ((top >> n) & 1) checksum ^= kGenerator[n];
  }
  return checksum;
}

// The checksum's running value over the expanded prefix (lower case).
std::uint32_t PolymodOfPrefix(std::string_view prefix) {
  std::uint32_t checksum = 1;
  // High bits of all characters come first, then a zero, then the low five bits: "age" feeds 3, 3,
  // 3, 0, 1, 7, 5.
  for (char c : prefix) checksum = PolymodStep(checksum, static_cast<std::uint8_t>(static_cast<unsigned char>(c) >> 5));
  checksum = PolymodStep(checksum, 0);
  for (char c : prefix) checksum = PolymodStep(checksum, static_cast<std::uint8_t>(c & 31));
  return checksum;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool EncodeBech32(std::string_view prefix, ByteView data, bool upper, SecretText& out) {
  std::string lowerPrefix;
  for (char c : prefix) lowerPrefix += Lower(c);
  std::uint32_t checksum = PolymodOfPrefix(lowerPrefix);
  auto put = [&](char c) { return out.Append(upper ? Upper(c) : c); };
  // Once an Append fails nothing more is written, so on false the output may hold a partial
  // encoding.
  bool fits = true;
  for (char c : lowerPrefix) fits = fits && put(c);
  fits = fits && put('1');
  // 8-bit groups to 5-bit groups, the last one padded with zeros.
  std::uint32_t bits = 0;
  int count = 0;
  auto emit = [&](std::uint8_t value) {
    checksum = PolymodStep(checksum, value);
    fits = fits && put(kCharset[value]);
  };
  for (std::uint8_t byte : data) {
    bits = (bits << 8) | byte;
    count += 8;
    while (count >= 5) {
      count -= 5;
      emit(static_cast<std::uint8_t>((bits >> count) & 31));
    }
    bits &= (1u << count) - 1;
  }
  // A single byte 0xFF gives 31 and leaves three bits, which become 11100, or 28: the characters
  // "lu".
  if (count > 0) emit(static_cast<std::uint8_t>((bits << (5 - count)) & 31));
  WipeBytes(&bits, sizeof bits);
  // Six zero values stand in for the checksum characters; the XOR with 1 makes a decoder that
  // feeds the real ones end at exactly 1.
  for (std::size_t n = 0; n < kChecksumLength; ++n) checksum = PolymodStep(checksum, 0);
  checksum ^= 1;
  for (std::size_t n = 0; n < kChecksumLength; ++n) {
    fits = fits && put(kCharset[(checksum >> (5 * (kChecksumLength - 1 - n))) & 31]);
  }
  return fits;
}

std::optional<Bech32Parts> DecodeBech32(std::string_view text) {
  bool lower = false;
  bool upper = false;
  for (char c : text) {
    if (c < 33 || c > 126) return std::nullopt;
    lower = lower || (c >= 'a' && c <= 'z');
    upper = upper || (c >= 'A' && c <= 'Z');
  }
  if (lower && upper) return std::nullopt;
  // The last "1" separates, since the data alphabet has none, while a prefix may contain it.
  const std::size_t separator = text.rfind('1');
  if (separator == std::string_view::npos || separator == 0 || text.size() - separator - 1 < kChecksumLength) {
    return std::nullopt;
  }
  Bech32Parts parts;
  for (char c : text.substr(0, separator)) parts.prefix += Lower(c);
  std::uint32_t checksum = PolymodOfPrefix(parts.prefix);
  const std::string_view values = text.substr(separator + 1);
  const std::size_t dataLength = values.size() - kChecksumLength;
  parts.data.reserve(dataLength * 5 / 8);  // never moved, so never copied unwiped
  std::uint32_t bits = 0;
  int count = 0;
  for (std::size_t n = 0; n < values.size(); ++n) {
    const std::size_t value = kCharset.find(Lower(values[n]));
    if (value == std::string_view::npos) return std::nullopt;
    checksum = PolymodStep(checksum, static_cast<std::uint8_t>(value));
    // The six checksum characters count towards the checksum but carry no data.
    if (n >= dataLength) continue;
    bits = (bits << 5) | static_cast<std::uint32_t>(value);
    count += 5;
    if (count >= 8) {
      count -= 8;
      parts.data.push_back(static_cast<std::uint8_t>(bits >> count));
      bits &= (1u << count) - 1;
    }
  }
  // Fewer than five padding bits, all zero; and the checksum's constant.
  const bool padded = count < 5 && bits == 0;
  WipeBytes(&bits, sizeof bits);
  // For example, 52 values hold 260 bits: 32 bytes and four spare bits, accepted if zero. With 54
  // values six bits are left over, a whole needless character, so the text is refused.
  if (!padded || checksum != 1) return std::nullopt;
  return parts;
}

}  // namespace qerith::age
