#include "engine/piece_ring.h"

#include <optional>

namespace qerith {
namespace {

// Fills `data` from the input: a whole piece, or what is left; nullopt when reading failed.
std::optional<std::size_t> ReadPiece(platform::File& input, PieceBuffer& data, platform::SystemError& error) {
  if (!data) data = NewPieceBuffer();
  std::size_t got = 0;
  while (got < kPieceSize) {
    auto more = input.Read(data.get() + got, kPieceSize - got);
    if (!more) {
      error = platform::LastSystemError();
      return std::nullopt;
    }
    if (*more == 0) break;
    got += *more;
  }
  return got;
}

}  // namespace

// One run's progress. The helpers see it through run_ while it is under way.
struct PieceRing::RunState {
  explicit RunState(const Job& j) : job(j), hashOutput(j.cipher.HashesOutput()) {}

  bool Failed() const { return failure != StreamResult::Done; }
  // Whether each stage may take piece n.
  bool CipherMayTake(std::uint64_t n) const {
    // When the pipeline hashes the input, it must have read a piece before the cipher overwrites it.
    return job.pipeline && !hashOutput ? hashed > n : read > n;
  }
  bool HasherMayTake(std::uint64_t n) const { return hashOutput ? ciphered > n : read > n; }
  bool SlotFree(std::uint64_t n) const {  // for reading piece n
    // The slot of piece n is free once every stage is done with piece n - kSlots.
    if (n < kSlots) return true;
    return written > n - kSlots && (!job.pipeline || hashed > n - kSlots);
  }
  bool AllDone() const { return endKnown && written >= end && (!job.pipeline || hashed >= end); }

  const Job& job;
  const bool hashOutput;
  StreamResult failure = StreamResult::Done;
  platform::SystemError error;
  std::uint64_t bytes = 0;  // enciphered so far; the calling thread's alone
  std::uint64_t end = 0;    // the number of pieces, once reading has found the input's end
  bool endKnown = false;
  std::uint64_t read = 0;  // pieces read, ciphered and hashed so far, in order
  std::uint64_t ciphered = 0;
  std::uint64_t hashed = 0;
  std::uint64_t taken = 0;                 // pieces taken by writers
  std::uint64_t written = 0;               // pieces written, counted up to the first not yet written
  std::array<bool, kSlots> slotWritten{};  // by a writer, which may finish pieces out of order
  unsigned busy = 0;                       // helpers inside an operation for the run
  bool tailWaits = false;
};

PieceRing::PieceRing() {
  for (unsigned n = 0; n < kPieceWriters; ++n) helpers_.emplace_back([this] { WriterLoop(); });
}

PieceRing::~PieceRing() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    quit_ = true;
  }
  hasherWakes_.notify_all();
  writerWakes_.notify_all();
  for (std::thread& helper : helpers_) helper.join();
}

void PieceRing::StartHasher() {
  if (hasherStarted_) return;
  helpers_.emplace_back([this] { HasherLoop(); });
  hasherStarted_ = true;
}

StreamOutcome PieceRing::Run(const Job& job) {
  if (job.pipeline) StartHasher();
  job.sink.StartDirectWrites();
  RunState run(job);
  std::unique_lock<std::mutex> lock(lock_);
  run_ = &run;
  writerWakes_.notify_all();
  if (job.pipeline) hasherWakes_.notify_all();
  // When the hasher must see a piece before the cipher, this thread reads the next piece meanwhile.
  const std::uint64_t ahead = job.pipeline && !run.hashOutput ? 2 : 1;
  std::uint64_t ciphering = 0;
  while (!run.Failed()) {
    if (!run.endKnown && run.read < ciphering + ahead && run.SlotFree(run.read)) {
      if (!ReadNext(run, lock)) break;
      continue;
    }
    if (ciphering < run.read && run.CipherMayTake(ciphering)) {
      if (job.stop.load(std::memory_order_relaxed)) {
        Fail(run, StreamResult::Stopped);
        break;
      }
      EncipherNext(run, ciphering++, lock);
      continue;
    }
    if (run.endKnown && ciphering >= run.end) break;
    cipherWakes_.wait(lock);
  }
  // Every piece written (and hashed), or the run given up; either way no helper may still be at work.
  cipherWakes_.wait(lock, [&] { return (run.Failed() || run.AllDone()) && run.busy == 0; });
  run_ = nullptr;
  lock.unlock();
  job.sink.StopDirectWrites();
  return {run.failure, run.bytes, run.error};
}

bool PieceRing::ReadNext(RunState& run, std::unique_lock<std::mutex>& lock) {
  const std::uint64_t n = run.read;
  Slot& slot = slots_[n % kSlots];
  lock.unlock();
  platform::SystemError error;
  const std::optional<std::size_t> got = ReadPiece(run.job.input, slot.data, error);
  lock.lock();
  if (!got) {
    Fail(run, StreamResult::ReadFailed, error);
    return false;
  }
  if (*got > 0) {
    slot.size = *got;
    run.read = n + 1;
    if (run.job.pipeline && !run.hashOutput) hasherWakes_.notify_one();
  }
  if (*got < kPieceSize) {
    run.endKnown = true;
    run.end = run.read;
  }
  return true;
}

void PieceRing::EncipherNext(RunState& run, std::uint64_t n, std::unique_lock<std::mutex>& lock) {
  Slot& slot = slots_[n % kSlots];
  lock.unlock();
  run.job.cipher.Encipher(slot.data.get(), slot.size, /*hashHere=*/!run.job.pipeline);
  run.bytes += slot.size;
  if (run.job.counter != nullptr && *run.job.counter) (*run.job.counter)(slot.size);
  lock.lock();
  run.ciphered = n + 1;
  writerWakes_.notify_one();
  if (run.job.pipeline && run.hashOutput) hasherWakes_.notify_one();
}

void PieceRing::HasherLoop() {
  std::unique_lock<std::mutex> lock(lock_);
  for (;;) {
    hasherWakes_.wait(lock, [&] {
      return quit_ || (run_ != nullptr && run_->job.pipeline && !run_->Failed() && run_->HasherMayTake(run_->hashed));
    });
    if (quit_) return;
    RunState& run = *run_;
    const std::uint64_t n = run.hashed;
    const Slot& slot = slots_[n % kSlots];
    ++run.busy;
    lock.unlock();
    run.job.cipher.Hash(slot.data.get(), slot.size);
    lock.lock();
    --run.busy;
    run.hashed = n + 1;
    cipherWakes_.notify_one();
  }
}

void PieceRing::WriterLoop() {
  PieceBuffer scratch;  // the existing file's piece, when comparing
  std::unique_lock<std::mutex> lock(lock_);
  for (;;) {
    writerWakes_.wait(lock,
                      [&] { return quit_ || (run_ != nullptr && !run_->Failed() && run_->taken < run_->ciphered); });
    if (quit_) return;
    RunState& run = *run_;
    const std::uint64_t n = run.taken++;
    ++run.busy;
    platform::SystemError error;
    const bool ok = Deliver(run, n, scratch, error, lock);
    --run.busy;
    if (ok) {
      MarkWritten(run, n);
    } else {
      Fail(run, run.job.sink.Comparing() ? StreamResult::Differs : StreamResult::WriteFailed, error);
    }
    cipherWakes_.notify_one();
  }
}

bool PieceRing::Deliver(RunState& run, std::uint64_t piece, PieceBuffer& scratch, platform::SystemError& error,
                        std::unique_lock<std::mutex>& lock) {
  const Slot& slot = slots_[piece % kSlots];
  PieceSink& sink = run.job.sink;
  // A short last piece cannot bypass the cache: it goes through it once every other piece is on
  // its way, so that switching the file back cannot slow the others.
  if (sink.WritesDirect() && slot.size % platform::File::kDirectAlignment != 0) {
    run.tailWaits = true;
    tailWakes_.wait(lock, [&] { return run.written >= piece || run.Failed(); });
    run.tailWaits = false;
    if (run.Failed()) return false;
  }
  const bool last = (run.endKnown && piece + 1 == run.end) || slot.size < kPieceSize;
  lock.unlock();
  const bool ok = sink.Put({slot.data.get(), slot.size}, piece * kPieceSize, last, scratch, error);
  lock.lock();
  return ok;
}

void PieceRing::MarkWritten(RunState& run, std::uint64_t piece) {
  run.slotWritten[piece % kSlots] = true;
  while (run.written < run.taken && run.slotWritten[run.written % kSlots]) {
    run.slotWritten[run.written % kSlots] = false;
    ++run.written;
  }
  if (run.tailWaits) tailWakes_.notify_all();
}

void PieceRing::Fail(RunState& run, StreamResult result, platform::SystemError error) {
  if (!run.Failed()) {
    run.failure = result;
    run.error = error;
  }
  cipherWakes_.notify_all();
  hasherWakes_.notify_all();
  writerWakes_.notify_all();
  tailWakes_.notify_all();
}

}  // namespace qerith
