/*
 * Builds the start of an age file and the sealer for its payload. ForRecipients and ForPassphrase
 * each draw a random file key and wrap it into stanzas; WithStanzas then authenticates the header
 * and derives the payload key from the file key and a new nonce. The AgeWriter keeps the payload
 * key, not the file key.
 */
#include "age/age_writer.h"

#include "age/name_stanza.h"
#include "age/unlock.h"

namespace qerith::age {

Expected<AgeWriter> AgeWriter::WithStanzas(const CryptoLibrary& library, const FileKey& fileKey,
                                           const std::vector<Stanza>& stanzas) {
  std::string start = EncodeHeaderWithoutMac(stanzas);
  // The MAC covers start as it stands here, so it must be computed before the MAC line and the
  // nonce are appended.
  Expected<Mac256> mac = ComputeHeaderMac(library, fileKey, start);
  if (!mac.ok()) return mac.status();
  start += EncodeMacLine(mac.value());
  PayloadNonce nonce;
  FillRandom(library, nonce, RandomUse::Public);
  // The nonce goes into the file unencrypted, because a reader needs it to derive the same payload
  // key.
  start.append(TextOf(nonce));
  Expected<Key256> payloadKey = DerivePayloadKey(library, fileKey, nonce);
  if (!payloadKey.ok()) return payloadKey.status();
  Expected<ChunkCipher> cipher = ChunkCipher::Make(library, payloadKey.value());
  if (!cipher.ok()) return cipher.status();
  return AgeWriter(std::move(start), payloadKey.value(), std::move(cipher.value()));
}

Expected<AgeWriter> AgeWriter::ForRecipients(const CryptoLibrary& library, std::span<const X25519Recipient> recipients,
                                             std::optional<Utf8View> sealedName,
                                             std::vector<X25519Wrapping> wrappings) {
  if (!library.Ready()) return library.Readiness();
  if (recipients.empty()) return Status(Problem::InvalidKey, "no recipient was given");
  FileKey fileKey;
  FillRandom(library, fileKey.span());
  std::vector<Stanza> stanzas;
  // All or nothing: with three recipients and two wrappings, neither wrapping is used and each
  // Wrap call makes its own.
  const bool wrappingsGiven = wrappings.size() == recipients.size();
  for (std::size_t i = 0; i < recipients.size(); ++i) {
    Expected<Stanza> stanza = wrappingsGiven ? recipients[i].Wrap(library, fileKey, std::move(wrappings[i]))
                                             : recipients[i].Wrap(library, fileKey);
    if (!stanza.ok()) return stanza.status();
    stanzas.push_back(std::move(stanza.value()));
  }
  if (sealedName) {
    Expected<Stanza> stanza = SealName(library, fileKey, *sealedName);
    if (!stanza.ok()) return stanza.status();
    stanzas.push_back(std::move(stanza.value()));
  }
  return WithStanzas(library, fileKey, stanzas);
}

Expected<AgeWriter> AgeWriter::ForPassphrase(const CryptoLibrary& library, std::string_view passphrase,
                                             int workFactor) {
  if (!library.Ready()) return library.Readiness();
  FileKey fileKey;
  FillRandom(library, fileKey.span());
  Expected<Stanza> stanza = WrapWithPassphrase(library, fileKey, passphrase, workFactor);
  if (!stanza.ok()) return stanza.status();
  return WithStanzas(library, fileKey, {stanza.value()});
}

}  // namespace qerith::age
