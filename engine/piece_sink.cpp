/*
 * Puts enciphered pieces into the output, or, when the sink was given an existing file, compares
 * them with that file and writes nothing. Append, Put and EndsAt share Holds for comparing; for
 * writing, Append takes no offset while Put names one, so several writers can work at once.
 * Whether writes bypass the cache is one flag for the whole output, switched under directLock_ and
 * read without it.
 */
#include "engine/piece_sink.h"

#include <cstring>
#include <new>

namespace qerith {
namespace {

// Whether `file` holds the piece's bytes at `offset` and, when `last`, ends right after them.
bool Holds(platform::File& file, std::span<const std::uint8_t> piece, std::uint64_t offset, bool last,
           PieceBuffer& scratch) {
  // EndsAt passes an empty piece and a null buffer, so nothing is allocated and only the end is
  // tested.
  if (!piece.empty()) {
    if (!scratch) scratch = NewPieceBuffer();
    auto there = file.ReadAt(scratch.get(), piece.size(), offset);
    // A failed or short read counts as a difference; `error` is not set for it.
    if (!there || *there != piece.size() || std::memcmp(scratch.get(), piece.data(), piece.size()) != 0) return false;
  }
  if (!last) return true;
  // One byte is asked for just past the piece: after 100 bytes at offset 524288 the read is at
  // 524388, and only a successful read of 0 bytes proves the end.
  std::uint8_t extra;
  auto beyond = file.ReadAt(&extra, 1, offset + piece.size());
  return beyond && *beyond == 0;
}

}  // namespace

// Otherwise Put would take even a whole piece for a short one and stop direct writes.
static_assert(kPieceSize % platform::File::kDirectAlignment == 0);

// Memory from the aligned new[] must go back through the delete[] of the same alignment.
void PieceMemoryDelete::operator()(std::uint8_t* p) const {
  ::operator delete[](p, std::align_val_t{platform::File::kDirectAlignment});
}

PieceBuffer NewPieceBuffer() {
  return PieceBuffer(
      static_cast<std::uint8_t*>(::operator new[](kPieceSize, std::align_val_t{platform::File::kDirectAlignment})));
}

PieceSink::~PieceSink() { StopDirectWrites(); }

bool PieceSink::Append(std::span<const std::uint8_t> piece, std::uint64_t offset, PieceBuffer& scratch,
                       platform::SystemError& error) {
  if (Comparing()) return Holds(*existing_, piece, offset, /*last=*/false, scratch);
  if (output_.WriteAll(piece.data(), piece.size())) return true;
  error = platform::LastSystemError();
  return false;
}

bool PieceSink::Put(std::span<const std::uint8_t> piece, std::uint64_t offset, bool last, PieceBuffer& scratch,
                    platform::SystemError& error) {
  if (Comparing()) return Holds(*existing_, piece, offset, last, scratch);
  // A short piece cannot bypass the cache.
  if (piece.size() % platform::File::kDirectAlignment != 0) StopDirectWrites();
  bool direct = WritesDirect();
  bool ok = output_.WriteAt(piece.data(), piece.size(), offset);
  // Only a write begun in direct mode is tried again, at the same offset, and only once the mode
  // is really off; a failure through the cache is final.
  if (!ok && direct) {
    StopDirectWrites();
    direct = WritesDirect();
    if (!direct) ok = output_.WriteAt(piece.data(), piece.size(), offset);
  }
  if (!ok) {
    error = platform::LastSystemError();
    return false;
  }
  // Start the disk on a cached piece now, so that making the file durable later waits less.
  if (!direct) output_.StartWriteback(offset, piece.size());
  return true;
}

bool PieceSink::EndsAt(std::uint64_t end) {
  if (!Comparing()) return true;
  PieceBuffer none;
  return Holds(*existing_, {}, end, /*last=*/true, none);
}

void PieceSink::StartDirectWrites() {
  if (Comparing()) return;
  std::lock_guard<std::mutex> guard(directLock_);
  direct_ = output_.SetDirectWrites(true);
}

void PieceSink::StopDirectWrites() {
  std::lock_guard<std::mutex> guard(directLock_);
  // The flag stays set if the system refuses the switch, so Put sees that and does not retry. Once
  // it is clear, further calls do nothing.
  if (direct_) direct_ = !output_.SetDirectWrites(false);
}

}  // namespace qerith
