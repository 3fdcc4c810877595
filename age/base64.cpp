#include "age/base64.h"

#include <array>

namespace qerith::age {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kNotInAlphabet = 0xFF;

constexpr std::array<std::uint8_t, 256> MakeValues() {
  std::array<std::uint8_t, 256> values{};
  for (auto& value : values) value = kNotInAlphabet;
  for (std::size_t n = 0; n < kAlphabet.size(); ++n)
    values[static_cast<unsigned char>(kAlphabet[n])] = static_cast<std::uint8_t>(n);
  return values;
}
constexpr std::array<std::uint8_t, 256> kValues = MakeValues();

std::string Encode(ByteView bytes, bool pad) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t n = 0;
  for (; n + 3 <= bytes.size(); n += 3) {
    const std::uint32_t group = (bytes[n] << 16) | (bytes[n + 1] << 8) | bytes[n + 2];
    for (int shift = 18; shift >= 0; shift -= 6) text += kAlphabet[(group >> shift) & 0x3F];
  }
  const std::size_t rest = bytes.size() - n;
  if (rest > 0) {
    std::uint32_t group = static_cast<std::uint32_t>(bytes[n] << 16);
    if (rest == 2) group |= static_cast<std::uint32_t>(bytes[n + 1] << 8);
    text += kAlphabet[(group >> 18) & 0x3F];
    text += kAlphabet[(group >> 12) & 0x3F];
    if (rest == 2) text += kAlphabet[(group >> 6) & 0x3F];
    if (pad) text.append(3 - rest, '=');
  }
  return text;
}

// Appends the bytes of unpadded characters; false when one is outside the alphabet, when their
// number cannot end an encoding (one more than a multiple of four), or when the last one
// carries bits beyond the data.
bool DecodeCharacters(std::string_view text, Bytes& out) {
  if (text.size() % 4 == 1) return false;
  std::uint32_t group = 0;
  int bits = 0;
  for (char c : text) {
    const std::uint8_t value = kValues[static_cast<unsigned char>(c)];
    if (value == kNotInAlphabet) return false;
    group = (group << 6) | value;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(group >> bits));
      group &= (1u << bits) - 1;
    }
  }
  return group == 0;  // the leftover bits of a canonical encoding are zero
}

}  // namespace

bool IsBase64Character(char c) { return kValues[static_cast<unsigned char>(c)] != kNotInAlphabet; }

std::string EncodeBase64Unpadded(ByteView bytes) { return Encode(bytes, false); }
std::string EncodeBase64Padded(ByteView bytes) { return Encode(bytes, true); }

std::optional<Bytes> DecodeBase64Unpadded(std::string_view text) {
  Bytes bytes;
  bytes.reserve(text.size() * 3 / 4);
  if (!DecodeCharacters(text, bytes)) return std::nullopt;
  return bytes;
}

bool DecodeBase64Padded(std::string_view text, Bytes& out) {
  if (text.size() % 4 != 0) return false;
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  // What is left ends like an unpadded encoding ("xx==" and "xxx=" the padded endings);
  // a third "=" stays among the characters and is refused there.
  std::string_view characters = text.substr(0, text.size() - padding);
  const std::size_t before = out.size();
  if (!DecodeCharacters(characters, out)) {
    out.resize(before);
    return false;
  }
  return true;
}

}  // namespace qerith::age
