#pragma once
// Base64 (RFC 4648, section 4) in the two forms age uses: without padding in the header, with
// padding in the armor. Decoding is strict both ways: only the alphabet, only canonical
// encodings (the bits that the last character carries beyond the data are zero), and padding
// only where the form has it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "age/byte_view.h"
#include "text/text.h"

namespace qerith::age {

std::string EncodeBase64Unpadded(ByteView bytes);
std::string EncodeBase64Padded(ByteView bytes);

// The bytes, or nothing when `text` is not a canonical unpadded encoding.
std::optional<Bytes> DecodeBase64Unpadded(std::string_view text);
// Decodes a canonical padded encoding (a multiple of four characters) by appending to `out`;
// false, with `out` as it was, when it is not one.
bool DecodeBase64Padded(std::string_view text, Bytes& out);

// Whether `c` belongs to the alphabet.
bool IsBase64Character(char c);

}  // namespace qerith::age
