/*
 * Converts skins between their text block and the Skin structure. Parsing checks the header line,
 * then handles one key=value line at a time and gives up on the whole block at the first malformed
 * line or repeated known key, so a caller never receives a half-filled skin. One colour table
 * drives both directions: an entry in it is recognised, required and written out.
 */
#include "app/skin_format.h"

#include <array>
#include <string_view>

namespace qerith {
namespace {

constexpr std::string_view kFirstLine = ".SHE 1";
constexpr std::size_t kMaxNameSize = 64;

struct ColourKey {
  std::string_view key;
  SkinColour Skin::*member;
};

// The parser's haveColour flags share this table's indexes, and the formatter writes the colours
// in this order.
constexpr std::array<ColourKey, 11> kColourKeys{{
    {"face", &Skin::face},
    {"face-text", &Skin::faceText},
    {"field", &Skin::field},
    {"field-text", &Skin::fieldText},
    {"button", &Skin::button},
    {"button-text", &Skin::buttonText},
    {"accent", &Skin::accent},
    {"accent-text", &Skin::accentText},
    {"frame", &Skin::frame},
    {"caption", &Skin::caption},
    {"caption-text", &Skin::captionText},
}};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The result is a view into the same characters, valid only as long as they are.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Accepts exactly "#" and six hex digits of either case. "#ff8000" gives the digits 15, 15, 8, 0,
// 0, 0, hence 15*16+15 = 255, 8*16+0 = 128 and 0.
std::optional<SkinColour> ParseColour(std::string_view value) {
  if (value.size() != 7 || value[0] != '#') return std::nullopt;
  std::array<int, 6> digits{};
  for (std::size_t n = 0; n < 6; ++n) {
    digits[n] = HexDigit(value[n + 1]);
    if (digits[n] < 0) return std::nullopt;
  }
  auto byte = [&](std::size_t n) { return static_cast<std::uint8_t>(digits[n] * 16 + digits[n + 1]); };
  return SkinColour{byte(0), byte(2), byte(4)};
}

// Two digits at most, so the sum cannot overflow; signs and blanks are refused. With highest 8,
// "08" gives 8 and "12" gives nullopt.
std::optional<int> ParseSmallNumber(std::string_view value, int highest) {
  if (value.empty() || value.size() > 2) return std::nullopt;
  int number = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  if (number > highest) return std::nullopt;
  return number;
}

// Capitals are refused, so a key such as "Face" rejects the block instead of being skipped as
// unknown.
bool IsKeyCharacter(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

bool HasControlCharacter(std::string_view text) {
  for (char c : text) {
    // Compared as unsigned, so that UTF-8 bytes from 0x80 up do not count as control characters
    // where char is signed.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

// The mask lets a caller pass a whole byte for its low half: 0xA7 gives 'a' when shifted by 4 and
// '7' as it is.
char HexOf(int nibble) { return "0123456789abcdef"[nibble & 15]; }

std::string ColourText(const SkinColour& colour) {
  std::string text = "#";
  for (std::uint8_t byte : {colour.red, colour.green, colour.blue}) {
    text += HexOf(byte >> 4);
    text += HexOf(byte);
  }
  return text;
}

}  // namespace

std::optional<Skin> ParseSkinBlock(const std::uint8_t* data, std::size_t size) {
  if (data == nullptr || size > kMaxSkinBlockSize) return std::nullopt;
  const std::string_view block(reinterpret_cast<const char*>(data), size);
  // Covers the whole block, so a zero byte is refused even inside a comment or an unknown key's
  // line.
  if (block.find('\0') != std::string_view::npos) return std::nullopt;

  Skin skin;
  bool haveName = false, haveFrameWidth = false, haveCornerRadius = false;
  std::array<bool, kColourKeys.size()> haveColour{};
  bool firstLine = true;

  std::size_t at = 0;
  // An empty block still enters once and is refused by the header comparison.
  while (at < block.size() || firstLine) {
    std::size_t lineFeed = block.find('\n', at);
    std::size_t end = lineFeed == std::string_view::npos ? block.size() : lineFeed;
    std::string_view line = block.substr(at, end - at);
    at = lineFeed == std::string_view::npos ? block.size() : lineFeed + 1;
    // Lines may end in LF or CR LF. The header is compared before blanks are trimmed, so a space
    // after it is an error.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    if (firstLine) {
      if (line != kFirstLine) return std::nullopt;
      firstLine = false;
      continue;
    }
    const std::string_view content = Trimmed(line);
    if (content.empty() || content.front() == ';') continue;

    // Splitting at the first "=" leaves later ones in the value: "name=a=b" names the skin "a=b".
    const std::size_t equals = content.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    const std::string_view key = Trimmed(content.substr(0, equals));
    const std::string_view value = Trimmed(content.substr(equals + 1));
    if (key.empty()) return std::nullopt;
    for (char c : key) {
      if (!IsKeyCharacter(c)) return std::nullopt;
    }

    if (key == "name") {
      // The limit counts bytes, not characters.
      if (haveName || value.empty() || value.size() > kMaxNameSize || HasControlCharacter(value)) return std::nullopt;
      skin.name = std::string(value);
      haveName = true;
    } else if (key == "frame-width") {
      auto number = ParseSmallNumber(value, 8);
      if (haveFrameWidth || !number) return std::nullopt;
      skin.frameWidth = *number;
      haveFrameWidth = true;
    } else if (key == "corner-radius") {
      auto number = ParseSmallNumber(value, 16);
      if (haveCornerRadius || !number) return std::nullopt;
      skin.cornerRadius = *number;
      haveCornerRadius = true;
    } else {
      for (std::size_t n = 0; n < kColourKeys.size(); ++n) {
        if (key != kColourKeys[n].key) continue;
        auto colour = ParseColour(value);
        if (haveColour[n] || !colour) return std::nullopt;
        skin.*(kColourKeys[n].member) = *colour;
        haveColour[n] = true;
      }
      // Any other key belongs to a newer block and is skipped.
    }
  }

  // The name and all the colours are required. Frame width and corner radius are not, and keep the
  // values a new Skin starts with.
  if (!haveName) return std::nullopt;
  for (bool have : haveColour) {
    if (!have) return std::nullopt;
  }
  return skin;
}

// Nothing is checked here: the block reads back only if the skin is within the parser's limits. A
// frame width of 9, for instance, is written but refused on reading.
std::string FormatSkinBlock(const Skin& skin) {
  std::string block(kFirstLine);
  block += "\nname=" + skin.name + "\n";
  for (const ColourKey& entry : kColourKeys) {
    block += std::string(entry.key) + "=" + ColourText(skin.*(entry.member)) + "\n";
  }
  block += "frame-width=" + std::to_string(skin.frameWidth) + "\n";
  block += "corner-radius=" + std::to_string(skin.cornerRadius) + "\n";
  return block;
}

}  // namespace qerith
