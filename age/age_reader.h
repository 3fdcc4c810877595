#pragma once
// Reading an age file on one thread, binary or armored, from its bytes as they come:
//
//   AgeReader reader;
//   reader.Push(piece, plain) ...        until HeaderComplete()
//   reader.Unlock(library, keys)         NeedsPassphrase() tells whether to ask for one first
//   reader.Push(piece, plain) ...        the plaintext of each chunk that authenticated
//   reader.EndInput()                    at the end of the file (a header may complete only here:
//                                        then Unlock follows)
//   reader.Finish(plain)                 Ok: the whole payload authenticated and ended properly
//
// Only a Finish that returns Ok makes the plaintext whole: a caller writes it to a work file and
// puts that in place only then. A caller that shares a binary file's chunks among threads uses
// the header's length (PayloadOffset), a ChunkCipher each (NewChunkCipher) and PayloadLayout.
#include <cstdint>
#include <optional>

#include "age/armor.h"
#include "age/crypto_library.h"
#include "age/header.h"
#include "age/payload_stream.h"
#include "age/unlock.h"
#include "text/text.h"

namespace qerith::age {

class AgeReader {
 public:
  enum class Form { Detect, Binary, Armored };
  explicit AgeReader(Form form = Form::Detect) : form_(form) {}

  // Takes the file's next bytes. Before Unlock, what follows the header is kept (at most the
  // rest of the call that completed it) and no more may be pushed. A failure is final.
  Status Push(ByteView bytes, Bytes& plain);
  // The input has ended: the armor's end is checked and the header, if still incomplete, fails.
  Status EndInput();
  // After EndInput and Unlock: opens the final chunk. Ok means that the whole payload
  // authenticated and ended where it should, and nothing else does.
  Status Finish(Bytes& plain);

  bool HeaderComplete() const { return header_.Complete(); }
  // Once the header is complete:
  const Header& header() const { return header_.header(); }
  bool NeedsPassphrase() const { return IsPassphraseHeader(header_.header()); }
  bool Armored() const { return form_ == Form::Armored; }
  // Where the payload's chunks begin in a binary file.
  std::uint64_t PayloadOffset() const { return header_.Length(); }

  // Opens the header with the keys (see UnlockFile). The reader keeps the payload key until it
  // ends.
  Status Unlock(const CryptoLibrary& library, const Keys& keys);
  bool Unlocked() const { return opener_.has_value(); }
  // Once unlocked:
  const std::optional<Utf8>& SealedName() const { return sealedName_; }
  Expected<ChunkCipher> NewChunkCipher(const CryptoLibrary& library) const {
    return ChunkCipher::Make(library, payloadKey_);
  }

 private:
  Status Fail(Status status);
  Status PushBinary(ByteView binary, Bytes& plain);
  Status PushHeld(Bytes& plain);  // what followed the header, once unlocked

  Form form_;
  bool sawWhitespace_ = false;
  bool inputEnded_ = false;
  ArmorDecoder armor_;
  Bytes armored_;  // the binary bytes of the armor's lines of one call
  HeaderReader header_;
  Bytes held_;  // what followed the header before Unlock
  Key256 payloadKey_;
  std::optional<PayloadOpener> opener_;
  std::optional<Utf8> sealedName_;
  Status failure_;
};

}  // namespace qerith::age
