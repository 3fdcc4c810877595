#pragma once
// Bech32 (BIP 173) as age uses it: without the length limit, in one letter case throughout,
// the checksum always over the lower-case form. Carries the keys' human-readable parts ("age",
// "AGE-SECRET-KEY-") and their 8-bit data.
#include <optional>
#include <string>
#include <string_view>

#include "age/byte_view.h"
#include "age/secret.h"
#include "text/text.h"

namespace qerith::age {

struct Bech32Parts {
  std::string prefix;  // the human-readable part, in lower case
  Bytes data;          // the 8-bit data, wiped when the parts end (identities pass through here)

  Bech32Parts() = default;
  Bech32Parts(Bech32Parts&&) = default;
  Bech32Parts& operator=(Bech32Parts&&) = default;
  ~Bech32Parts() { WipeBytes(data.data(), data.size()); }
};

// The encoding of `data` under `prefix`, in lower case, or in upper case when `upper`.
// `out` receives it; a SecretText whose capacity fits, since identities pass through here.
bool EncodeBech32(std::string_view prefix, ByteView data, bool upper, SecretText& out);
// The prefix and data, or nothing when `text` is not valid Bech32 (mixed case, a character
// outside the set, a wrong checksum, data bits left over).
std::optional<Bech32Parts> DecodeBech32(std::string_view text);

}  // namespace qerith::age
