/*
 * Converts the log text to the masked hexadecimal content of its file and back, and builds the
 * records that make up the text. Encoding and decoding share the mask and the tag, and decoding
 * compares the tag before it reads a digit. NameRecord joins its parts unchecked, so whether a
 * name can be read back is for NameSurvivesRecord to tell.
 */
#include "engine/name_log_codec.h"

#include "common/md5.h"
#include "common/program_values.h"
#include "common/system_texts.h"

namespace qerith {
namespace {

constexpr char kUpperDigits[] = "0123456789ABCDEF";

// The ranges are tested from the top down: 'a' (97) gives 10, 'A' (65) gives 10, '0' gives 0.
// Other characters get a value too, wrapped to a byte: '/' (47) gives 255.
constexpr std::uint8_t DigitValue(unsigned char c) {
  if (c > 96) return static_cast<std::uint8_t>(c - 87);
  if (c >= 65) return static_cast<std::uint8_t>(c - 55);
  return static_cast<std::uint8_t>(c - 48);
}

struct DigitTable {
  std::uint8_t value[256];
  constexpr DigitTable() : value{} {
    for (int c = 0; c < 256; ++c) value[c] = DigitValue(static_cast<unsigned char>(c));
  }
};
constexpr DigitTable kDigits;

}  // namespace

Text BytesToHex(const Bytes& bytes) {
  Text hex(bytes.size() * 2, '0');
  char* out = hex.data();
  for (std::uint8_t b : bytes) {
    *out++ = kUpperDigits[b >> 4];
    *out++ = kUpperDigits[b & 15];
  }
  return hex;
}

Bytes HexToBytes(const Text& text) {
  // Read as unsigned, so that a byte above 127 indexes the upper half of the table instead of
  // becoming a negative index.
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  Bytes bytes((size + 1) / 2);
  std::size_t pairs = size / 2;
  for (std::size_t n = 0; n < pairs; ++n) {
    // "4A" gives 4 * 16 + 10 = 74. The cast keeps the low eight bits when a character is no digit:
    // "G1" gives 16 * 16 + 1 = 257, stored as 1.
    bytes[n] = static_cast<std::uint8_t>(kDigits.value[in[2 * n]] * 16 + kDigits.value[in[2 * n + 1]]);
  }
  if (size % 2 == 1) bytes[pairs] = kDigits.value[in[size - 1]];
  return bytes;
}

Text Md5HexText(const Bytes& bytes) { return DigestText(bytes); }

const Text& LogTag() {
  static const Text tag = [] {
    Text digest = Md5HexText(TextToBytes(ShippedDefaultPassword()));
    Text nine = digest.substr(2, 9);
    for (char& c : nine) {
      // The digest has lower-case letters, and the tag is compared byte for byte, so its case is
      // settled here for writer and reader alike.
      if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    }
    return nine;
  }();
  return tag;
}

Text EncodeNameLog(const Text& log) {
  Text out(log.size() * 2 + LogTag().size(), '0');
  char* p = out.data();
  for (unsigned char c : log) {
    // 'A' (0x41) becomes 0x41 ^ 0x5A = 0x1B, written as "1B".
    std::uint8_t b = static_cast<std::uint8_t>(c ^ kLogMask);
    *p++ = kUpperDigits[b >> 4];
    *p++ = kUpperDigits[b & 15];
  }
  out.replace(log.size() * 2, LogTag().size(), LogTag());
  return out;
}

std::optional<Text> TryDecodeNameLog(const Text& file) {
  const Text& tag = LogTag();
  // The size is tested first because the unsigned subtraction would wrap on a shorter file. A file
  // holding the tag alone passes and decodes to an empty log.
  if (file.size() < tag.size() || file.compare(file.size() - tag.size(), tag.size(), tag) != 0) {
    return std::nullopt;
  }
  const std::size_t bodySize = file.size() - tag.size();
  const auto* in = reinterpret_cast<const unsigned char*>(file.data());
  Text log;
  log.resize((bodySize + 1) / 2);
  std::size_t pairs = bodySize / 2;
  std::size_t n = 0;
  for (; n < pairs; ++n) {
    auto b = static_cast<std::uint8_t>((kDigits.value[in[2 * n]] * 16 + kDigits.value[in[2 * n + 1]]) ^ kLogMask);
    // A zero byte, written as "5A", ends the text: the n characters before it are kept and the
    // remaining digits ignored.
    if (b == 0) {
      log.resize(n);
      return log;
    }
    log[n] = static_cast<char>(b);
  }
  if (bodySize % 2 == 1) {
    // Here n equals pairs, the last place in the text. A lone "7" gives 0x07 ^ 0x5A = 0x5D, which
    // is ']'.
    auto b = static_cast<std::uint8_t>(kDigits.value[in[bodySize - 1]] ^ kLogMask);
    if (b == 0) {
      log.resize(n);
      return log;
    }
    log[n] = static_cast<char>(b);
  }
  return log;
}

Text DecodeNameLog(const Text& file) { return TryDecodeNameLog(file).value_or(Text()); }

Text NameRecord(const Text& digest, const LogName& name) {
  Text record;
  record.reserve(digest.size() + name.bytes().size() + 12);
  record += digest;
  record += texts::kRecordKeySeparator;
  record += name.bytes();
  record += texts::kRecordEndMarker;
  record += texts::kRecordLineEnd;
  return record;
}

bool NameSurvivesRecord(const LogName& name) {
  // The lookup stops at the first record end marker and never crosses a line end; a carriage
  // return is refused as well, since Windows programs end lines with it.
  const Text& bytes = name.bytes();
  // An empty name is refused since the lookup returns the empty name when it finds nothing.
  return !bytes.empty() && bytes.find(texts::kRecordEndMarker) == Text::npos &&
         bytes.find_first_of("\r\n") == Text::npos;
}

}  // namespace qerith
