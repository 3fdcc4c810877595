#include "age/payload_stream.h"

#include <algorithm>
#include <string>

namespace qerith::age {
namespace {

Status Spent() { return Status(Problem::LibraryFailure, "payload: the stream has ended"); }

// Moves up to `room` bytes from the front of `input` to the end of `pending`.
void Fill(Bytes& pending, std::size_t room, ByteView& input) {
  const std::size_t size = std::min(room - pending.size(), input.size());
  pending.insert(pending.end(), input.begin(), input.begin() + static_cast<std::ptrdiff_t>(size));
  input = input.subspan(size);
}

}  // namespace

Status PayloadSealer::SealPending(bool final, Bytes& sealed) {
  const std::size_t at = sealed.size();
  sealed.resize(at + SealedSize(pending_.size(), final));
  Status status = cipher_.SealChunks(next_, pending_, final, ByteSpan(sealed).subspan(at));
  WipeBytes(pending_.data(), pending_.size());
  pending_.clear();
  ++next_;
  return status;
}

Status PayloadSealer::Push(ByteView plain, Bytes& sealed) {
  if (finished_) return Spent();
  while (!plain.empty()) {
    // A full chunk is sealed only once more plaintext shows that it is not the final one.
    if (pending_.size() == kChunkSize) {
      Status status = SealPending(false, sealed);
      if (!status.ok()) return status;
    }
    Fill(pending_, kChunkSize, plain);
  }
  return Status();
}

Status PayloadSealer::Finish(Bytes& sealed) {
  if (finished_) return Spent();
  finished_ = true;
  return SealPending(true, sealed);
}

Status PayloadOpener::OpenPending(Bytes& plain) {
  const std::uint64_t index = next_;
  const std::size_t at = plain.size();
  plain.resize(at + kChunkSize);
  const ByteSpan out = ByteSpan(plain).subspan(at);
  if (cipher_.OpenChunk(index, false, pending_, out)) {
    pending_.clear();
    ++next_;
    return Status();
  }
  // A chunk sealed as final and followed by more: its plaintext did authenticate, and goes
  // out before the failure, as a reader that stops at the end of its data would give it.
  if (cipher_.OpenChunk(index, true, pending_, out)) {
    return Status(Problem::DamagedPayload, "data follows the final chunk " + std::to_string(index));
  }
  plain.resize(at);
  return Status(Problem::DamagedPayload, "chunk " + std::to_string(index) + " fails to authenticate");
}

Status PayloadOpener::Push(ByteView sealed, Bytes& plain) {
  if (!failure_.ok()) return failure_;
  if (finished_) return Spent();
  while (!sealed.empty()) {
    if (pending_.size() == kSealedChunkSize) {
      failure_ = OpenPending(plain);
      if (!failure_.ok()) return failure_;
    }
    Fill(pending_, kSealedChunkSize, sealed);
  }
  return Status();
}

Status PayloadOpener::Finish(Bytes& plain) {
  if (!failure_.ok()) return failure_;
  if (finished_) return Spent();
  finished_ = true;
  if (pending_.empty()) {
    failure_ = Status(Problem::TruncatedPayload,
                      next_ == 0 ? "the payload has no chunk" : "the payload ends without its final chunk");
    return failure_;
  }
  const std::size_t at = plain.size();
  plain.resize(at + OpenedSize(pending_.size()));
  failure_ = cipher_.OpenChunks(next_, pending_, true, ByteSpan(plain).subspan(at));
  // What did not authenticate is not handed out; a whole chunk that opened as a middle one
  // (the file cut after it) did.
  if (!failure_.ok() && failure_.problem() != Problem::TruncatedPayload) plain.resize(at);
  if (failure_.ok()) ++next_;
  return failure_;
}

}  // namespace qerith::age
