#pragma once
// The payload on one thread, in pieces of any size as they come: PayloadSealer seals plaintext,
// PayloadOpener opens sealed bytes whose end it learns only when told (Finish). Each keeps at
// most one chunk between calls, since the final chunk is known only at the end.
#include <cstdint>

#include "age/payload.h"
#include "text/text.h"

namespace qerith::age {

class PayloadSealer {
 public:
  explicit PayloadSealer(ChunkCipher cipher) : cipher_(std::move(cipher)) { pending_.reserve(kChunkSize); }

  // Appends to `sealed` every chunk that is known not to be the final one.
  Status Push(ByteView plain, Bytes& sealed);
  // Appends the final chunk. The sealer is spent.
  Status Finish(Bytes& sealed);
  // Instead of Push and Finish, for a caller that reads in runs of whole chunks: seals them with
  // this sealer's cipher, straight into `sealed` (see ChunkCipher::SealChunks).
  Status SealChunks(std::uint64_t firstChunk, ByteView plain, bool holdsFinal, ByteSpan sealed) {
    return cipher_.SealChunks(firstChunk, plain, holdsFinal, sealed);
  }

 private:
  Status SealPending(bool final, Bytes& sealed);
  ChunkCipher cipher_;
  Bytes pending_;  // up to one chunk of plaintext, not yet sealed
  std::uint64_t next_ = 0;
  bool finished_ = false;
};

class PayloadOpener {
 public:
  explicit PayloadOpener(ChunkCipher cipher) : cipher_(std::move(cipher)) { pending_.reserve(kSealedChunkSize); }

  // Appends to `plain` the plaintext of every chunk that is followed by more input, as soon as
  // it authenticates. A failure is final (see ChunkCipher::OpenChunks for the kinds); what was
  // appended before it had authenticated.
  Status Push(ByteView sealed, Bytes& plain);
  // At the end of the input: opens the last chunk as the final one. Ok means that the whole
  // payload authenticated and ended where it should; only then is the plaintext complete.
  Status Finish(Bytes& plain);

  std::uint64_t ChunksOpened() const { return next_; }

 private:
  Status OpenPending(Bytes& plain);  // a whole chunk with more input after it
  ChunkCipher cipher_;
  Bytes pending_;  // up to one sealed chunk, not yet opened
  std::uint64_t next_ = 0;
  Status failure_;
  bool finished_ = false;
};

}  // namespace qerith::age
