/*
 * Takes a parsed header and the caller's keys to the payload key. UnlockFile gets the file key
 * through UnwrapFileKey, by passphrase or by identities, then recomputes the header MAC under it,
 * and only after a match derives the payload key and reads the sealed name. The stanzas have to be
 * used before the MAC can be checked, since its key comes from the file key they hold.
 */
#include "age/unlock.h"

#include <algorithm>

#include "age/name_stanza.h"

namespace qerith::age {
namespace {

Expected<FileKey> UnwrapWithIdentities(const CryptoLibrary& library, const Header& header,
                                       std::span<const X25519Identity> identities) {
  if (identities.empty()) return Status(Problem::NoMatchingIdentity, "no identity was given");
  // Every X25519 stanza must keep its rules, whichever opens.
  for (const Stanza& stanza : header.stanzas) {
    if (stanza.Type() != kX25519StanzaType) continue;
    Status check = CheckX25519Stanza(stanza);
    if (!check.ok()) return check;
  }
  for (const Stanza& stanza : header.stanzas) {
    if (stanza.Type() != kX25519StanzaType) continue;
    for (const X25519Identity& identity : identities) {
      Expected<FileKey> fileKey = identity.Unwrap(library, stanza);
      // Only NoMatchingIdentity moves on to the next identity; success or another problem ends the
      // search. Two stanzas and three identities cost at most six unwraps.
      if (fileKey.ok() || fileKey.problem() != Problem::NoMatchingIdentity) return fileKey;
    }
  }
  return Status(Problem::NoMatchingIdentity, "no stanza of the file is for the identities given");
}

Expected<FileKey> UnwrapFileKey(const CryptoLibrary& library, const Header& header, const Keys& keys) {
  if (!IsPassphraseHeader(header)) return UnwrapWithIdentities(library, header, keys.identities);
  // Tested before the passphrase, so a mixed header is DamagedHeader even when no passphrase was
  // given.
  if (header.stanzas.size() != 1) return Status(Problem::DamagedHeader, "an scrypt stanza beside other stanzas");
  if (!keys.passphrase) return Status(Problem::PassphraseRequired, "the file is protected by a passphrase");
  return UnwrapWithPassphrase(library, header.stanzas.front(), *keys.passphrase, keys.maxWorkFactor);
}

}  // namespace

bool IsPassphraseHeader(const Header& header) {
  return std::any_of(header.stanzas.begin(), header.stanzas.end(),
                     [](const Stanza& stanza) { return stanza.Type() == kScryptStanzaType; });
}

Expected<Mac256> ComputeHeaderMac(const CryptoLibrary& library, const FileKey& fileKey, std::string_view macInput) {
  // The empty salt becomes 32 zero bytes in HkdfSha256. The label "header" keeps this key apart
  // from the one derived with "payload".
  Expected<Key256> key = HkdfSha256(library, fileKey.span(), {}, "header");
  if (!key.ok()) return key.status();
  return HmacSha256(library, key->span(), {BytesOf(macInput)});
}

Expected<Key256> DerivePayloadKey(const CryptoLibrary& library, const FileKey& fileKey, const PayloadNonce& nonce) {
  // The nonce is the salt, so the same file key with another nonce gives another payload key.
  return HkdfSha256(library, fileKey.span(), nonce, "payload");
}

Expected<UnlockedFile> UnlockFile(const CryptoLibrary& library, const Header& header, const PayloadNonce& nonce,
                                  const Keys& keys) {
  Expected<FileKey> fileKey = UnwrapFileKey(library, header, keys);
  if (!fileKey.ok()) return fileKey.status();
  Expected<Mac256> mac = ComputeHeaderMac(library, fileKey.value(), header.macInput);
  if (!mac.ok()) return mac.status();
  if (!EqualInConstantTime(mac.value(), header.mac)) {
    return Status(Problem::HeaderMacMismatch, "the header was changed after it was written");
  }
  Expected<Key256> payloadKey = DerivePayloadKey(library, fileKey.value(), nonce);
  if (!payloadKey.ok()) return payloadKey.status();
  UnlockedFile unlocked;
  unlocked.payloadKey = payloadKey.value();
  unlocked.passphraseProtected = IsPassphraseHeader(header);
  // For a passphrase file sealedName stays empty, and no name is looked for.
  if (!unlocked.passphraseProtected) unlocked.sealedName = OpenName(library, fileKey.value(), header);
  return unlocked;
}

}  // namespace qerith::age
