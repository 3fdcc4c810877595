#pragma once
// The name log's file format: every byte of the log text XORed with a mask byte, written as
// upper-case hexadecimal digits, followed by a 9-character tag that marks the file as ours.
#include <cstdint>
#include <optional>

#include "text/text.h"

namespace qerith {

inline constexpr std::uint8_t kLogMask = 0x5A;

// Two upper-case hexadecimal digits per byte, high nibble first.
Text BytesToHex(const Bytes& bytes);
// Pairs of digits to bytes; an odd count reads its last digit as "0" + digit. No character is
// refused: each gives whatever the digit rule makes of it.
Bytes HexToBytes(const Text& text);

// The MD5 digest of the bytes as 32 lower-case hexadecimal digits.
Text Md5HexText(const Bytes& bytes);
// Nine upper-case hexadecimal digits derived from the shipped default password.
const Text& LogTag();

// The log file's content for a log text.
Text EncodeNameLog(const Text& log);
// The log text of a file's content; the empty text when the file is not ours.
Text DecodeNameLog(const Text& file);
// As DecodeNameLog, but nullopt when the tag is missing, so that callers can tell a foreign
// file from an empty log.
std::optional<Text> TryDecodeNameLog(const Text& file);

// One record: digest, "==", name, the record end marker and CR LF.
Text NameRecord(const Text& digest, const LogName& name);
// Whether a name written into a record comes back from the lookup exactly as it is.
bool NameSurvivesRecord(const LogName& name);

}  // namespace qerith
