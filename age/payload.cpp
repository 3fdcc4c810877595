/*
 * Seals and opens runs of payload chunks and works out a payload's layout from its size.
 * SealChunks and OpenChunks check the shape of a run, cut it into chunks, and give each a nonce
 * made from its index and whether it is the final one. That nonce is what exposes chunks that are
 * moved, cut off or appended, and OpenLast and OpenChunks try a failed chunk under the other final
 * flag to name the cause.
 */
#include "age/payload.h"

#include <algorithm>
#include <string>

namespace qerith::age {
namespace {

constexpr std::size_t kTag = ChaCha20Poly1305::kTagSize;

// For calls that break the rules on sizes, as opposed to damage in the file.
Status Misuse(const char* what) { return Status(Problem::LibraryFailure, std::string("payload: ") + what); }

}  // namespace

Expected<ChunkCipher> ChunkCipher::Make(const CryptoLibrary& library, const Key256& payloadKey) {
  Expected<ChaCha20Poly1305> aead = ChaCha20Poly1305::Make(library, payloadKey);
  if (!aead.ok()) return aead.status();
  return ChunkCipher(std::move(aead.value()));
}

// Puts the index big-endian in bytes 3 to 10 and leaves bytes 0 to 2 zero. Index 258 gives 1 in
// byte 9 and 2 in byte 10.
ChaCha20Poly1305::Nonce ChunkCipher::NonceOf(std::uint64_t index, bool final) {
  ChaCha20Poly1305::Nonce nonce{};
  for (std::size_t n = 0; n < 8; ++n) nonce[10 - n] = static_cast<std::uint8_t>(index >> (8 * n));
  nonce[11] = final ? 1 : 0;
  return nonce;
}

Status ChunkCipher::SealChunks(std::uint64_t firstChunk, ByteView plain, bool holdsFinal, ByteSpan sealed) {
  if (!holdsFinal && (plain.empty() || plain.size() % kChunkSize != 0)) return Misuse("a run of partial chunks");
  if (holdsFinal && plain.empty() && firstChunk != 0) return Misuse("an empty final chunk after others");
  if (sealed.size() != SealedSize(plain.size(), holdsFinal)) return Misuse("sealing into a wrong size");
  const std::size_t chunks = ChunkCount(plain.size(), holdsFinal);
  for (std::size_t n = 0; n < chunks; ++n) {
    // With 100000 bytes that end the payload, the chunks are 65536 and 34464 bytes, and 100032
    // sealed. An empty payload still makes one chunk, of a tag alone.
    const ByteView in = plain.subspan(n * kChunkSize, std::min<std::size_t>(kChunkSize, plain.size() - n * kChunkSize));
    const ByteSpan out = sealed.subspan(n * kSealedChunkSize, in.size() + kTag);
    Status status = aead_.Seal(NonceOf(firstChunk + n, holdsFinal && n + 1 == chunks), in, out);
    if (!status.ok()) return status;
  }
  return Status();
}

bool ChunkCipher::OpenChunk(std::uint64_t index, bool final, ByteView sealed, ByteSpan plain) {
  return aead_.Open(NonceOf(index, final), sealed, plain);
}

Status ChunkCipher::OpenChunks(std::uint64_t firstChunk, ByteView sealed, bool holdsFinal, ByteSpan plain) {
  if (!holdsFinal && (sealed.empty() || sealed.size() % kSealedChunkSize != 0))
    return Misuse("a run of partial chunks");
  if (plain.size() != OpenedSize(sealed.size())) return Misuse("opening into a wrong size");
  const std::size_t chunks = (sealed.size() + kSealedChunkSize - 1) / kSealedChunkSize;
  for (std::size_t n = 0; n < chunks; ++n) {
    const std::size_t size = std::min(kSealedChunkSize, sealed.size() - n * kSealedChunkSize);
    const ByteView in = sealed.subspan(n * kSealedChunkSize, size);
    // A last piece no longer than a tag gets an empty output instead of a wrapped size; OpenLast
    // then judges it.
    const ByteSpan out = plain.subspan(n * kChunkSize, size > kTag ? size - kTag : 0);
    const std::uint64_t index = firstChunk + n;
    if (holdsFinal && n + 1 == chunks) return OpenLast(index, in, out);
    if (OpenChunk(index, false, in, out)) continue;
    // Reached only when the chunk failed as a middle one. If it opens as final, the chunk itself
    // is intact and the fault is in what follows it.
    if (OpenChunk(index, true, in, out)) {
      return Status(Problem::DamagedPayload, "data follows the final chunk " + std::to_string(index));
    }
    return Status(Problem::DamagedPayload, "chunk " + std::to_string(index) + " fails to authenticate");
  }
  return Status();
}

Status ChunkCipher::OpenLast(std::uint64_t index, ByteView sealed, ByteSpan plain) {
  if (sealed.size() < kTag) return Status(Problem::TruncatedPayload, "the payload ends inside a chunk");
  // Refused before any decryption, so even an authentic empty chunk fails here. As chunk 0 it is
  // the valid empty payload.
  if (sealed.size() == kTag && index != 0) {
    return Status(Problem::DamagedPayload, "an empty final chunk follows others");
  }
  if (OpenChunk(index, true, sealed, plain)) return Status();
  // A whole chunk that opens as one of the middle: the file was cut after it.
  if (sealed.size() == kSealedChunkSize && OpenChunk(index, false, sealed, plain)) {
    // `plain` now holds this chunk's authenticated text, which PayloadOpener::Finish keeps for
    // this problem and drops for DamagedPayload.
    return Status(Problem::TruncatedPayload, "the payload ends without its final chunk");
  }
  return Status(Problem::DamagedPayload, "chunk " + std::to_string(index) + " fails to authenticate");
}

// Judges by size alone: 100032 is one whole chunk of 65552 and a rest of 34480, so 2 chunks and
// 100000 bytes of plaintext. A size of 16 is one chunk and no plaintext.
Expected<PayloadLayout> PayloadLayout::OfSealedSize(std::uint64_t sealedSize) {
  if (sealedSize == 0) return Status(Problem::TruncatedPayload, "the payload has no chunk");
  const std::uint64_t whole = sealedSize / kSealedChunkSize;
  const std::uint64_t rest = sealedSize % kSealedChunkSize;
  if (rest == 0) return PayloadLayout{whole, whole * kChunkSize};
  if (whole == 0 && rest < kTag) return Status(Problem::TruncatedPayload, "the payload ends inside a chunk");
  // For example 65568 bytes: a whole chunk and a bare tag, the same case OpenLast refuses.
  if (whole > 0 && rest == kTag) return Status(Problem::DamagedPayload, "an empty final chunk follows others");
  // An end shorter than a tag after whole chunks is a chunk cut short, or data after a final
  // chunk: only opening the chunk before it tells which.
  return PayloadLayout{whole + 1, whole * kChunkSize + (rest > kTag ? rest - kTag : 0)};
}

}  // namespace qerith::age
