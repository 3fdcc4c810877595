#pragma once
// The scrypt recipient type: a passphrase wraps the file key.
//
//   -> scrypt <salt, base64> <log2 of the work factor>
//   <ChaCha20-Poly1305 of the file key under scrypt(passphrase, label || salt), base64>
//
// Such a stanza must be the only one of its header (UnlockFile enforces that).
#include <string_view>

#include "age/crypto_library.h"
#include "age/file_key.h"
#include "age/header.h"
#include "age/status.h"

namespace qerith::age {

inline constexpr std::string_view kScryptStanzaType = "scrypt";
// age's own: what its passphrase files use, about a second of work and 256 MiB of memory.
inline constexpr int kDefaultWorkFactor = 18;
// The highest work factor opened (4 GiB of memory, as age's own limit); files beyond it are
// refused before any work.
inline constexpr int kMaxWorkFactor = 22;

// A stanza that wraps the file key under the passphrase with 2^workFactor as scrypt's N.
// InvalidKey for an empty passphrase or a work factor outside 1..kMaxWorkFactor.
Expected<Stanza> WrapWithPassphrase(const CryptoLibrary& library, const FileKey& fileKey, std::string_view passphrase,
                                    int workFactor = kDefaultWorkFactor);

// The file key from an scrypt stanza. NoMatchingIdentity for a stanza of another type;
// DamagedHeader when it breaks the format's rules; WorkFactorTooHigh above `maxWorkFactor`;
// WrongPassphrase when the passphrase does not open it.
Expected<FileKey> UnwrapWithPassphrase(const CryptoLibrary& library, const Stanza& stanza, std::string_view passphrase,
                                       int maxWorkFactor = kMaxWorkFactor);

}  // namespace qerith::age
