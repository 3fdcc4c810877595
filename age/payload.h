#pragma once
// The payload: the plaintext in chunks of 64 KiB, each sealed with ChaCha20-Poly1305 under the
// payload key and a nonce of an 11-byte big-endian chunk counter and a last byte that is 1 for
// the final chunk, 0 before it. The final chunk may be shorter, but is empty only when the
// whole payload is.
//
// Chunks are independent given their indexes, so a run of chunks can be sealed or opened
// anywhere: a caller may share a file's chunks among threads, each with a ChunkCipher of its
// own. PayloadSealer and PayloadOpener (payload_stream.h) are the one-thread form.
#include <cstddef>
#include <cstdint>

#include "age/byte_view.h"
#include "age/crypto_library.h"
#include "age/primitives.h"
#include "age/status.h"

namespace qerith::age {

inline constexpr std::size_t kChunkSize = 64 * 1024;
inline constexpr std::size_t kSealedChunkSize = kChunkSize + ChaCha20Poly1305::kTagSize;

// The payload key of one file, for one thread.
class ChunkCipher {
 public:
  static Expected<ChunkCipher> Make(const CryptoLibrary& library, const Key256& payloadKey);

  // Seals `plain` as the chunks from `firstChunk` on into `sealed` (SealedSize(plain.size(),
  // holdsFinal) bytes). Every chunk is whole, but when `holdsFinal` the last, which is the
  // payload's final chunk: 1 to kChunkSize bytes, or none when it is chunk 0 (the empty payload).
  Status SealChunks(std::uint64_t firstChunk, ByteView plain, bool holdsFinal, ByteSpan sealed);

  // Opens the sealed chunks from `firstChunk` on into `plain` (OpenedSize(sealed.size())
  // bytes); the same shapes as SealChunks, of sealed chunks. Ok means that every chunk
  // authenticated, and with `holdsFinal` that the payload ends here. Otherwise `plain` holds
  // the chunks before the first that failed, and:
  //   DamagedPayload    a chunk fails to authenticate, a chunk sealed as final is followed by
  //                     more, or an empty final chunk follows others
  //   TruncatedPayload  the last chunk is a whole chunk that is not final, or too short to be one
  Status OpenChunks(std::uint64_t firstChunk, ByteView sealed, bool holdsFinal, ByteSpan plain);

  // One chunk: `index`, final or not, opened into `plain`; false when it does not authenticate
  // so (and `plain` is zeroed).
  bool OpenChunk(std::uint64_t index, bool final, ByteView sealed, ByteSpan plain);

 private:
  explicit ChunkCipher(ChaCha20Poly1305 aead) : aead_(std::move(aead)) {}
  static ChaCha20Poly1305::Nonce NonceOf(std::uint64_t index, bool final);
  Status OpenLast(std::uint64_t index, ByteView sealed, ByteSpan plain);
  ChaCha20Poly1305 aead_;
};

// The number of chunks of a plaintext that ends the payload (`holdsFinal`) or not, and their
// sealed size; in the type of the size given (a file's, or memory's).
template <class Size>
constexpr Size ChunkCount(Size plainSize, bool holdsFinal) {
  if (!holdsFinal) return plainSize / kChunkSize;
  return plainSize == 0 ? 1 : (plainSize + kChunkSize - 1) / kChunkSize;
}
template <class Size>
constexpr Size SealedSize(Size plainSize, bool holdsFinal) {
  return plainSize + ChaCha20Poly1305::kTagSize * ChunkCount(plainSize, holdsFinal);
}
// The plaintext size of sealed chunks (each chunk's tag taken off); 0 for what is too short.
template <class Size>
constexpr Size OpenedSize(Size sealedSize) {
  const Size rest = sealedSize % kSealedChunkSize;
  return sealedSize / kSealedChunkSize * kChunkSize +
         (rest > ChaCha20Poly1305::kTagSize ? rest - ChaCha20Poly1305::kTagSize : 0);
}

// The chunks of a whole payload of known size, for callers that know it (the file's size less
// the header's) and share its chunks among threads.
struct PayloadLayout {
  std::uint64_t chunks = 0;
  std::uint64_t plainSize = 0;

  // TruncatedPayload for no chunk at all, or less than a tag; DamagedPayload for an empty final
  // chunk after others. Whatever else is wrong shows when the chunks are opened.
  static Expected<PayloadLayout> OfSealedSize(std::uint64_t sealedSize);
};

}  // namespace qerith::age
