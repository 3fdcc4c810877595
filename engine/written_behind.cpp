/*
 * Gathers appended bytes into pieces of kPieceSize and lets writer threads put each full one in
 * the file. Piece n sits in slot n % kSlots and goes to offset n * kPieceSize, so writers may
 * finish in any order. The appending thread advances queued_, the writers advance taken_, and
 * busy_ marks the slots that cannot be refilled yet. An Output runs Begin, its Appends and Finish,
 * then End when destroyed.
 */
#include "engine/written_behind.h"

#include <algorithm>
#include <cstring>

namespace qerith {

WrittenBehind::Output::Output(WrittenBehind& writers, platform::File& file) : writers_(writers) {
  writers_.Begin(file);
}

WrittenBehind::Output::~Output() { writers_.End(); }

bool WrittenBehind::Output::Append(std::span<const std::uint8_t> bytes, platform::SystemError& error) {
  return writers_.Append(bytes, error);
}

bool WrittenBehind::Output::Finish(platform::SystemError& error) { return writers_.Finish(error); }

WrittenBehind::~WrittenBehind() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    quit_ = true;
  }
  writerWakes_.notify_all();
  for (std::thread& writer : writers_) writer.join();
}

// The counters can start from 0 again because End of the output before waited until no slot was
// busy. The buffers in slots_ are kept for reuse.
void WrittenBehind::Begin(platform::File& file) {
  std::lock_guard<std::mutex> guard(lock_);
  file_ = &file;
  queued_ = 0;
  taken_ = 0;
  failed_ = false;
  error_ = {};
  filled_ = 0;
}

bool WrittenBehind::Append(std::span<const std::uint8_t> bytes, platform::SystemError& error) {
  while (!bytes.empty()) {
    PieceBuffer& piece = slots_[queued_ % kSlots];
    // Only a piece just begun can meet a slot still in use, and only after the first round: with 8
    // slots, piece 8 reuses slot 0 and waits for piece 0. Reading queued_ without the lock works
    // because this thread alone changes it while an output is under way.
    if (filled_ == 0 && queued_ >= kSlots) {
      // The slot's earlier piece may still be on its way to the disk.
      std::unique_lock<std::mutex> lock(lock_);
      slotFreed_.wait(lock, [&] { return failed_ || !busy_[queued_ % kSlots]; });
      if (Failed(error, lock)) return false;
    }
    if (!piece) piece = NewPieceBuffer();
    const std::size_t taken = std::min(bytes.size(), kPieceSize - filled_);
    std::memcpy(piece.get() + filled_, bytes.data(), taken);
    filled_ += taken;
    bytes = bytes.subspan(taken);
    if (filled_ == kPieceSize) {
      std::unique_lock<std::mutex> lock(lock_);
      if (Failed(error, lock)) return false;
      Queue(lock);
    }
  }
  return true;
}

void WrittenBehind::Queue(std::unique_lock<std::mutex>& /*lock*/) {
  if (writers_.empty()) {
    for (unsigned n = 0; n < kPieceWriters; ++n) writers_.emplace_back([this] { WriterLoop(); });
  }
  if (!sink_) {
    sink_.emplace(*file_, nullptr);
    sink_->StartDirectWrites();
  }
  busy_[queued_ % kSlots] = true;
  ++queued_;
  filled_ = 0;
  writerWakes_.notify_one();
}

bool WrittenBehind::Finish(platform::SystemError& error) {
  std::unique_lock<std::mutex> lock(lock_);
  WaitForWriters(lock);
  if (Failed(error, lock)) return false;
  const std::uint8_t* tail = slots_[queued_ % kSlots].get();
  bool ok = true;
  if (filled_ == 0) {
    // Nothing is left to write.
  } else if (!sink_) {
    // No full piece was queued, so the tail is the whole output and starts at offset 0.
    ok = file_->WriteAt(tail, filled_, 0);
    if (!ok) error = platform::LastSystemError();
  } else {
    // A short piece goes through the cache, which Put turns back to.
    PieceBuffer unused;
    ok = sink_->Put(std::span<const std::uint8_t>(tail, filled_), queued_ * kPieceSize, /*last=*/true, unused, error);
  }
  filled_ = 0;
  return ok;
}

void WrittenBehind::End() {
  std::unique_lock<std::mutex> lock(lock_);
  // Writers use sink_ without holding lock_, so it must stay until the last busy slot is freed.
  WaitForWriters(lock);
  sink_.reset();  // the file's writes go through the cache again
  file_ = nullptr;
}

// Queue marks a slot busy before a writer can take its piece, so no busy slot means nothing is
// queued or being written.
void WrittenBehind::WaitForWriters(std::unique_lock<std::mutex>& lock) {
  slotFreed_.wait(lock, [&] { return std::none_of(busy_.begin(), busy_.end(), [](bool busy) { return busy; }); });
}

bool WrittenBehind::Failed(platform::SystemError& error, std::unique_lock<std::mutex>& /*lock*/) {
  if (failed_) error = error_;
  return failed_;
}

void WrittenBehind::WriterLoop() {
  PieceBuffer unused;  // a sink that writes compares nothing
  std::unique_lock<std::mutex> lock(lock_);
  for (;;) {
    writerWakes_.wait(lock, [&] { return quit_ || taken_ < queued_; });
    if (taken_ == queued_) return;  // quitting, with nothing left
    const std::uint64_t n = taken_++;
    const std::size_t slot = n % kSlots;
    platform::SystemError error;
    bool ok = true;
    // After a failure the pieces still queued are taken but not written, so that their slots are
    // freed and the waits in Finish and End can return.
    if (!failed_) {
      PieceSink& sink = *sink_;
      lock.unlock();
      ok = sink.Put(std::span<const std::uint8_t>(slots_[slot].get(), kPieceSize), n * kPieceSize, /*last=*/false,
                    unused, error);
      lock.lock();
    }
    // The first failure is the one reported; a writer that fails later leaves error_ as it is.
    if (!ok && !failed_) {
      failed_ = true;
      error_ = error;
    }
    busy_[slot] = false;
    slotFreed_.notify_all();
  }
}

}  // namespace qerith
