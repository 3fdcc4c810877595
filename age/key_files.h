#pragma once
// The files that hold keys, in the forms age's own tools read and write:
//   identity file   "AGE-SECRET-KEY-1…" lines, '#' comments, empty lines (age-keygen's output,
//                   `age -d -i FILE`); kept protected by a passphrase as an age file of that text
//                   (scrypt, armored), which `age -d -i FILE` also takes, asking the passphrase
//   recipients file "age1…" lines, '#' comments, empty lines (`age -R FILE`)
// Lines end in LF or CR LF.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "age/crypto_library.h"
#include "age/scrypt_stanza.h"
#include "age/secret.h"
#include "age/x25519_keys.h"

namespace qerith::age {

// The largest key file read.
inline constexpr std::size_t kMaxKeyFileBytes = 1 << 20;

// A plain identity file: a comment naming the recipient, and the identity.
SecretText IdentityFileText(const X25519Identity& identity);
// The identities of a plain identity file; InvalidKey or UnsupportedKey naming the first line
// that is not one, InvalidKey for a file without any.
Expected<std::vector<X25519Identity>> ParseIdentityFile(const CryptoLibrary& library, std::string_view text);

// The identity file protected by the passphrase: an armored age file of IdentityFileText.
Expected<std::string> SealIdentityFile(const CryptoLibrary& library, const X25519Identity& identity,
                                       std::string_view passphrase, int workFactor = kDefaultWorkFactor);
// Whether the file's bytes are an age file (a protected identity file) rather than plain text.
bool IsProtectedIdentityFile(ByteView bytes);
// The identities of an identity file of either kind. A protected one needs the passphrase
// (PassphraseRequired without; WrongPassphrase, or what opening it gives otherwise).
Expected<std::vector<X25519Identity>> ReadIdentityFile(const CryptoLibrary& library, ByteView bytes,
                                                       std::optional<std::string_view> passphrase);

// A recipients file of one recipient.
std::string RecipientFileText(const X25519Recipient& recipient);
// The recipients of a recipients file; as ParseIdentityFile for what is not one.
Expected<std::vector<X25519Recipient>> ParseRecipientsFile(std::string_view text);

}  // namespace qerith::age
