#pragma once
// Writing an age file: the start (header and the payload's nonce), then the payload sealed
// either here, piece by piece (Push, Finish) or in runs of whole chunks (SealChunks), or by the
// caller's threads, each with a ChunkCipher of its own (NewChunkCipher, ChunkCipher::SealChunks).
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "age/crypto_library.h"
#include "age/payload.h"
#include "age/payload_stream.h"
#include "age/scrypt_stanza.h"
#include "age/x25519_keys.h"
#include "text/text.h"

namespace qerith::age {

class AgeWriter {
 public:
  // A file for X25519 recipients (one or more), carrying `sealedName` when given (see
  // name_stanza.h; InvalidName when it cannot travel). `wrappings`, when there is one for each
  // recipient in their order, are used instead of making them here (see X25519Wrapping).
  static Expected<AgeWriter> ForRecipients(const CryptoLibrary& library, std::span<const X25519Recipient> recipients,
                                           std::optional<Utf8View> sealedName,
                                           std::vector<X25519Wrapping> wrappings = {});
  // A file for a passphrase; its scrypt stanza is the header's only one, so no name travels.
  static Expected<AgeWriter> ForPassphrase(const CryptoLibrary& library, std::string_view passphrase,
                                           int workFactor = kDefaultWorkFactor);

  // The file's first bytes: the header and the payload's nonce.
  const std::string& Start() const { return start_; }

  // The payload on this thread: appends to `sealed` what is ready (see PayloadSealer).
  Status Push(ByteView plain, Bytes& sealed) { return sealer_.Push(plain, sealed); }
  Status Finish(Bytes& sealed) { return sealer_.Finish(sealed); }
  // Or in runs of whole chunks on this thread, not mixed with Push (see PayloadSealer).
  Status SealChunks(std::uint64_t firstChunk, ByteView plain, bool holdsFinal, ByteSpan sealed) {
    return sealer_.SealChunks(firstChunk, plain, holdsFinal, sealed);
  }

  // A cipher of this file's payload for another thread.
  Expected<ChunkCipher> NewChunkCipher(const CryptoLibrary& library) const {
    return ChunkCipher::Make(library, payloadKey_);
  }

 private:
  AgeWriter(std::string start, const Key256& payloadKey, ChunkCipher cipher)
      : start_(std::move(start)), payloadKey_(payloadKey), sealer_(std::move(cipher)) {}
  static Expected<AgeWriter> WithStanzas(const CryptoLibrary& library, const FileKey& fileKey,
                                         const std::vector<Stanza>& stanzas);

  std::string start_;
  Key256 payloadKey_;
  PayloadSealer sealer_;
};

}  // namespace qerith::age
