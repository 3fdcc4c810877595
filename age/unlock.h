#pragma once
// Opening a file's header: the file key from a stanza that one of the keys opens, the header
// MAC checked under it, and from it the payload key and the sealed name.
#include <optional>
#include <span>
#include <string_view>

#include "age/crypto_library.h"
#include "age/file_key.h"
#include "age/header.h"
#include "age/primitives.h"
#include "age/scrypt_stanza.h"
#include "age/status.h"
#include "age/x25519_keys.h"
#include "text/text.h"

namespace qerith::age {

// What may open a file. The passphrase is the caller's, who wipes it.
struct Keys {
  std::span<const X25519Identity> identities;
  std::optional<std::string_view> passphrase;
  int maxWorkFactor = kMaxWorkFactor;
};

struct UnlockedFile {
  Key256 payloadKey;
  std::optional<Utf8> sealedName;  // the name this program sealed into an X25519 file
  bool passphraseProtected = false;
};

// Whether the header is a passphrase file's, which needs the passphrase to open.
bool IsPassphraseHeader(const Header& header);

// DamagedHeader for an scrypt stanza beside any other; PassphraseRequired for a passphrase file
// without a passphrase; what the stanzas' own rules give (WrongPassphrase, WorkFactorTooHigh,
// DamagedHeader, NoMatchingIdentity); then HeaderMacMismatch.
Expected<UnlockedFile> UnlockFile(const CryptoLibrary& library, const Header& header, const PayloadNonce& nonce,
                                  const Keys& keys);

// The keys that the format derives from a file key.
Expected<Mac256> ComputeHeaderMac(const CryptoLibrary& library, const FileKey& fileKey, std::string_view macInput);
Expected<Key256> DerivePayloadKey(const CryptoLibrary& library, const FileKey& fileKey, const PayloadNonce& nonce);

}  // namespace qerith::age
