#pragma once
// The stanza of this program's own that carries a file's name inside an X25519 file:
//
//   -> qerith/name
//   <ChaCha20-Poly1305 of the name, padded with zero bytes to a multiple of 64, base64>
//
// under HKDF-SHA-256(file key, no salt, "qerith/name"), a key of this file alone, so the nonce is
// zero as in the format's own stanzas. The header MAC covers it like every stanza; age tools
// pass over stanzas of types they do not know, so the file stays a standard age file. A
// passphrase file has no room for it: its scrypt stanza must be alone.
#include <optional>
#include <string_view>

#include "age/crypto_library.h"
#include "age/file_key.h"
#include "age/header.h"
#include "age/status.h"
#include "text/text.h"

namespace qerith::age {

inline constexpr std::string_view kNameStanzaType = "qerith/name";
inline constexpr std::size_t kMaxSealedName = 4096;  // bytes of UTF-8

// Whether `name` can travel: 1 to kMaxSealedName bytes, neither "." nor "..", without a zero
// byte or a path separator of either system ('/', '\\').
bool IsPlainFileName(Utf8View name);

// The stanza for `name` (UTF-8, so that it reads the same on every system). InvalidName when it
// cannot travel.
Expected<Stanza> SealName(const CryptoLibrary& library, const FileKey& fileKey, Utf8View name);

// The name from the file's stanza; nothing when the header has no such stanza, when the
// stanza does not open, or when what it holds is not a plain file name (the file then comes
// back under its own name).
std::optional<Utf8> OpenName(const CryptoLibrary& library, const FileKey& fileKey, const Header& header);

}  // namespace qerith::age
