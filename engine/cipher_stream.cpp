#include "engine/cipher_stream.h"

namespace qerith {
namespace {

// Pieces in flight, so that no thread waits for another's next step.
constexpr std::size_t kSlots = 4;

}  // namespace

void CipherStream::Slot::Allocate() {
  if (!in) in.reset(new std::uint8_t[kPieceSize]);
  if (!out) out.reset(new std::uint8_t[kPieceSize]);
}

CipherStream::CipherStream(unsigned threads) {
  const bool shared = threads >= 2;
  slots_.resize(shared ? kSlots : 1);
  if (shared) {
    helpers_.emplace_back([this] { HelperLoop(Role::Hash); });
    helpers_.emplace_back([this] { HelperLoop(Role::Write); });
  }
}

CipherStream::~CipherStream() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    quit_ = true;
  }
  changed_.notify_all();
  for (std::thread& helper : helpers_) helper.join();
}

CipherStream::Result CipherStream::Run(platform::File& input, platform::File& output, Rc4& rc4, Md5& md5,
                                       bool hashOutput, const std::atomic<bool>& stop, std::uint64_t& total) {
  total = 0;
  // A file of one or two pieces is done sooner than the hand-over to the helpers would take.
  auto info = input.Info();
  const bool large = info && info->size > 2 * kPieceSize;
  if (!helpers_.empty() && large) return RunShared(input, output, rc4, md5, hashOutput, stop, total);
  return RunHere(input, output, rc4, md5, hashOutput, stop, total);
}

CipherStream::Result CipherStream::RunHere(platform::File& input, platform::File& output, Rc4& rc4, Md5& md5,
                                           bool hashOutput, const std::atomic<bool>& stop, std::uint64_t& total) {
  Slot& slot = slots_.front();
  slot.Allocate();
  for (;;) {
    if (stop.load(std::memory_order_relaxed)) return Result::Stopped;
    auto got = input.Read(slot.in.get(), kPieceSize);
    if (!got) return Result::ReadFailed;
    if (*got == 0) return Result::Done;
    rc4.Process(slot.in.get(), slot.out.get(), *got);
    md5.Update(hashOutput ? slot.out.get() : slot.in.get(), *got);
    if (!output.WriteAll(slot.out.get(), *got)) return Result::WriteFailed;
    total += *got;
  }
}

void CipherStream::WaitUntilTaken(std::unique_lock<std::mutex>& lock, std::uint64_t count) {
  changed_.wait(lock, [&] { return hashed_ >= count && written_ >= count; });
}

CipherStream::Result CipherStream::RunShared(platform::File& input, platform::File& output, Rc4& rc4, Md5& md5,
                                             bool hashOutput, const std::atomic<bool>& stop, std::uint64_t& total) {
  std::unique_lock<std::mutex> lock(lock_);
  WaitUntilTaken(lock, submitted_);
  md5_ = &md5;
  output_ = &output;
  hashOutput_ = hashOutput;
  writeFailed_ = false;
  start_ = submitted_;
  for (Slot& slot : slots_) slot.Allocate();
  Result result = Result::Done;
  for (std::uint64_t n = start_;; ++n) {
    // The slot of piece n is free once both helpers are done with piece n - kSlots.
    if (n >= start_ + kSlots) WaitUntilTaken(lock, n - kSlots + 1);
    if (writeFailed_) {
      result = Result::WriteFailed;
      break;
    }
    lock.unlock();
    Slot& slot = slots_[n % kSlots];
    std::size_t got = 0;
    if (stop.load(std::memory_order_relaxed)) {
      result = Result::Stopped;
    } else if (auto read = input.Read(slot.in.get(), kPieceSize)) {
      got = *read;
    } else {
      result = Result::ReadFailed;
    }
    if (result != Result::Done || got == 0) {
      lock.lock();
      break;
    }
    rc4.Process(slot.in.get(), slot.out.get(), got);
    slot.size = got;
    total += got;
    lock.lock();
    ++submitted_;
    changed_.notify_all();
  }
  WaitUntilTaken(lock, submitted_);
  if (result == Result::Done && writeFailed_) result = Result::WriteFailed;
  md5_ = nullptr;
  output_ = nullptr;
  return result;
}

void CipherStream::HelperLoop(Role role) {
  std::uint64_t& mine = role == Role::Hash ? hashed_ : written_;
  std::unique_lock<std::mutex> lock(lock_);
  for (;;) {
    changed_.wait(lock, [&] { return quit_ || mine < submitted_; });
    if (mine >= submitted_) return;  // quitting with nothing left
    const std::uint64_t piece = mine;
    Slot& slot = slots_[piece % kSlots];
    Md5* md5 = md5_;
    platform::File* output = output_;
    const bool hashOutput = hashOutput_;
    const bool skip = role == Role::Write && writeFailed_;
    const std::uint64_t offset = (piece - start_) * kPieceSize;
    lock.unlock();
    bool ok = true;
    if (role == Role::Hash) {
      md5->Update(hashOutput ? slot.out.get() : slot.in.get(), slot.size);
    } else if (!skip) {
      ok = output->WriteAll(slot.out.get(), slot.size);
      // Start the disk on this piece now, so that making the file durable later waits less.
      if (ok) output->StartWriteback(offset, slot.size);
    }
    lock.lock();
    if (!ok) writeFailed_ = true;
    ++mine;
    changed_.notify_all();
  }
}

}  // namespace qerith
