#include "engine/cipher_stream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/kernel_speeds.h"
#include "engine/rc4_md5.h"

namespace qerith {
namespace {

// Pieces in flight: read ahead, being enciphered, being hashed, and being written.
constexpr std::size_t kSlots = 8;
// Writes in flight at once: a disk behind a virtual machine's queue writes two or three
// pieces at a time half again as fast as one.
constexpr unsigned kWriters = 3;
// The share of its slower kernel's speed that the pipeline keeps at best: each piece crosses
// between the cores' caches, the two threads wait on each other, and both cores must be free,
// while the one-pass kernel leaves the second core to reading, writing and other programs.
// On a machine of two cores shared with other programs, the pipeline took longer than the
// one-pass kernel at 0.9 of its slower kernel's speed.
constexpr double kPipelineKeeps = 0.8;

}  // namespace

static_assert(CipherStream::kPieceSize % platform::File::kDirectAlignment == 0);

void CipherStream::AlignedDelete::operator()(std::uint8_t* p) const {
  ::operator delete[](p, std::align_val_t{platform::File::kDirectAlignment});
}

CipherStream::Buffer CipherStream::NewBuffer() {
  return Buffer(
      static_cast<std::uint8_t*>(::operator new[](kPieceSize, std::align_val_t{platform::File::kDirectAlignment})));
}

CipherStream::CipherStream(unsigned cores) : cores_(cores) {}

CipherStream::CipherStream(Mode mode) : mode_(mode), cores_(0) {}

CipherStream::~CipherStream() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    quit_ = true;
  }
  hasherWakes_.notify_all();
  writerWakes_.notify_all();
  for (std::thread& helper : helpers_) helper.join();
}

CipherStream::Mode CipherStream::ModeFor(double rc4Speed, double md5Speed, double stitchedSpeed) {
  return std::min(rc4Speed, md5Speed) * kPipelineKeeps > stitchedSpeed ? Mode::Pipeline : Mode::Stitched;
}

CipherStream::Mode CipherStream::ModeInUse() {
  if (!mode_) {
    if (cores_ < 2) {
      mode_ = Mode::Stitched;
    } else {
      // The mode most rounds favour, so that one busy moment of the machine does not decide.
      const std::vector<KernelSpeeds> rounds = MeasureKernelSpeeds();
      const auto pipeline = std::count_if(rounds.begin(), rounds.end(), [](const KernelSpeeds& round) {
        return ModeFor(round.rc4, round.md5, round.stitched) == Mode::Pipeline;
      });
      mode_ = 2 * static_cast<std::size_t>(pipeline) > rounds.size() ? Mode::Pipeline : Mode::Stitched;
    }
  }
  return *mode_;
}

CipherStream::Result CipherStream::Run(platform::File& input, platform::File& output, Rc4& rc4, Md5& md5,
                                       bool hashOutput, const std::atomic<bool>& stop, std::uint64_t& total,
                                       PlainHead* head, platform::File* sameAs) {
  total = 0;
  if (head != nullptr) head->bytes.clear();
  // A file of one or two pieces is done sooner than the hand-over to the helpers would take.
  auto info = input.Info();
  const bool large = info && info->size > 2 * kPieceSize;
  if (large && ModeInUse() != Mode::OneThread) {
    return RunShared(input, output, rc4, md5, hashOutput, stop, total, head, sameAs);
  }
  return RunHere(input, output, rc4, md5, hashOutput, stop, total, head, sameAs);
}

void CipherStream::Encipher(Slot& slot, Rc4& rc4, Md5& md5, bool hashOutput, bool hashHere, PlainHead* head) {
  // In place, the plain side is the piece before enciphering when encrypting, after it when
  // decrypting.
  auto keep = [&] {
    if (head == nullptr || head->bytes.size() >= head->limit) return;
    const std::size_t take = std::min(slot.size, head->limit - head->bytes.size());
    head->bytes.append(reinterpret_cast<const char*>(slot.data.get()), take);
  };
  if (hashOutput) keep();
  if (hashHere) {
    Rc4WithMd5(rc4, md5, slot.data.get(), slot.data.get(), slot.size, hashOutput);
  } else {
    rc4.Process(slot.data.get(), slot.data.get(), slot.size);
  }
  if (!hashOutput) keep();
}

CipherStream::Result CipherStream::RunHere(platform::File& input, platform::File& output, Rc4& rc4, Md5& md5,
                                           bool hashOutput, const std::atomic<bool>& stop, std::uint64_t& total,
                                           PlainHead* head, platform::File* sameAs) {
  if (slots_.empty()) slots_.resize(1);
  Slot& slot = slots_.front();
  if (!slot.data) slot.data = NewBuffer();
  Buffer scratch;
  for (;;) {
    if (stop.load(std::memory_order_relaxed)) return Result::Stopped;
    auto got = input.Read(slot.data.get(), kPieceSize);
    if (!got) return Result::ReadFailed;
    if (*got == 0) break;
    slot.size = *got;
    Encipher(slot, rc4, md5, hashOutput, /*hashHere=*/true, head);
    if (sameAs) {
      if (!Holds(*sameAs, slot.data.get(), *got, total, /*last=*/false, scratch)) return Result::Differs;
    } else if (!output.WriteAll(slot.data.get(), *got)) {
      return Result::WriteFailed;
    }
    total += *got;
    if (counter_) counter_(*got);
  }
  if (sameAs && !Holds(*sameAs, nullptr, 0, total, /*last=*/true, scratch)) return Result::Differs;
  return Result::Done;
}

bool CipherStream::Holds(platform::File& file, const std::uint8_t* bytes, std::size_t size, std::uint64_t offset,
                         bool last, Buffer& scratch) {
  if (size > 0) {
    if (!scratch) scratch = NewBuffer();
    auto there = file.ReadAt(scratch.get(), size, offset);
    if (!there || *there != size || std::memcmp(scratch.get(), bytes, size) != 0) return false;
  }
  if (!last) return true;
  // The file must end where the input ended.
  std::uint8_t extra;
  auto beyond = file.ReadAt(&extra, 1, offset + size);
  return beyond && *beyond == 0;
}

void CipherStream::StartHelpers() {
  if (!helpers_.empty()) return;
  slots_.resize(kSlots);
  for (unsigned n = 0; n < kWriters; ++n) helpers_.emplace_back([this] { WriterLoop(); });
}

void CipherStream::Fail(Result result) {
  if (failure_ == Result::Done) failure_ = result;
  cipherWakes_.notify_all();
  hasherWakes_.notify_all();
  writerWakes_.notify_all();
  tailWakes_.notify_all();
}

bool CipherStream::CipherMayTake(std::uint64_t n) const {
  // When the pipeline hashes the input, it must have read a piece before the cipher overwrites it.
  return pipeline_ && !hashOutput_ ? hashed_ > n : read_ > n;
}

std::size_t CipherStream::ReadPiece(platform::File& input, Slot& slot) {
  if (!slot.data) slot.data = NewBuffer();
  // Every piece but the last is whole, so that each piece's offset in the output is known.
  std::size_t got = 0;
  while (got < kPieceSize) {
    auto more = input.Read(slot.data.get() + got, kPieceSize - got);
    if (!more) return kReadFailed;
    if (*more == 0) break;
    got += *more;
  }
  return got;
}

bool CipherStream::HasherMayTake(std::uint64_t n) const { return hashOutput_ ? ciphered_ > n : read_ > n; }

bool CipherStream::SlotFree(std::uint64_t n) const {
  // The slot of piece n is free once every stage is done with piece n - kSlots.
  if (n < kSlots) return true;
  return written_ > n - kSlots && (!pipeline_ || hashed_ > n - kSlots);
}

CipherStream::Result CipherStream::RunShared(platform::File& input, platform::File& output, Rc4& rc4, Md5& md5,
                                             bool hashOutput, const std::atomic<bool>& stop, std::uint64_t& total,
                                             PlainHead* head, platform::File* sameAs) {
  const bool pipeline = ModeInUse() == Mode::Pipeline;
  StartHelpers();
  if (pipeline && !hasherStarted_) {
    helpers_.emplace_back([this] { HasherLoop(); });
    hasherStarted_ = true;
  }
  std::unique_lock<std::mutex> lock(lock_);
  failure_ = Result::Done;
  pipeline_ = pipeline;
  hashOutput_ = hashOutput;
  output_ = &output;
  sameAs_ = sameAs;
  md5_ = &md5;
  endKnown_ = false;
  end_ = 0;
  read_ = ciphered_ = hashed_ = taken_ = written_ = 0;
  for (Slot& slot : slots_) slot.written = false;
  // A large output goes straight to the disk: copying it into the system's cache first would
  // cost as much as enciphering it, and the disk has it all by the time it must be durable.
  direct_ = !sameAs && output.SetDirectWrites(true);
  active_ = true;
  writerWakes_.notify_all();
  if (pipeline_) hasherWakes_.notify_all();

  // This thread reads each piece itself, so that the piece is in this core's cache when it is
  // enciphered: read on another core, every line of it would have to cross over, which costs
  // more than reading. When the hasher must see a piece before the cipher, this thread reads
  // the next piece meanwhile.
  const std::uint64_t ahead = pipeline_ && !hashOutput_ ? 2 : 1;
  std::uint64_t ciphering = 0;
  while (failure_ == Result::Done) {
    if (!endKnown_ && read_ < ciphering + ahead && SlotFree(read_)) {
      const std::uint64_t n = read_;
      Slot& slot = slots_[n % kSlots];
      lock.unlock();
      const std::size_t got = ReadPiece(input, slot);
      lock.lock();
      if (got == kReadFailed) {
        Fail(Result::ReadFailed);
        break;
      }
      if (got > 0) {
        slot.size = got;
        read_ = n + 1;
        if (pipeline_ && !hashOutput_) hasherWakes_.notify_one();
      }
      if (got < kPieceSize) {
        endKnown_ = true;
        end_ = read_;
      }
      continue;
    }
    if (ciphering < read_ && CipherMayTake(ciphering)) {
      if (stop.load(std::memory_order_relaxed)) {
        Fail(Result::Stopped);
        break;
      }
      Slot& slot = slots_[ciphering % kSlots];
      lock.unlock();
      Encipher(slot, rc4, md5, hashOutput, /*hashHere=*/!pipeline_, head);
      total += slot.size;
      if (counter_) counter_(slot.size);
      lock.lock();
      ciphered_ = ++ciphering;
      writerWakes_.notify_one();
      if (pipeline_ && hashOutput_) hasherWakes_.notify_one();
      continue;
    }
    if (endKnown_ && ciphering >= end_) break;
    cipherWakes_.wait(lock);
  }
  // Every piece written (and hashed), or the run given up; either way no helper may still be at work.
  cipherWakes_.wait(lock, [&] {
    const bool finished =
        failure_ != Result::Done || (endKnown_ && written_ >= end_ && (!pipeline_ || hashed_ >= end_));
    return finished && busy_ == 0;
  });
  active_ = false;
  if (direct_) output.SetDirectWrites(false);
  direct_ = false;
  output_ = sameAs_ = nullptr;
  md5_ = nullptr;
  return failure_;
}

void CipherStream::HasherLoop() {
  std::unique_lock<std::mutex> lock(lock_);
  for (;;) {
    hasherWakes_.wait(
        lock, [&] { return quit_ || (active_ && pipeline_ && failure_ == Result::Done && HasherMayTake(hashed_)); });
    if (quit_) return;
    const std::uint64_t n = hashed_;
    Slot& slot = slots_[n % kSlots];
    Md5* md5 = md5_;
    ++busy_;
    lock.unlock();
    md5->Update(slot.data.get(), slot.size);
    lock.lock();
    --busy_;
    hashed_ = n + 1;
    cipherWakes_.notify_one();
  }
}

void CipherStream::WriterLoop() {
  Buffer scratch;  // the existing file's piece, when comparing
  std::unique_lock<std::mutex> lock(lock_);
  for (;;) {
    writerWakes_.wait(lock, [&] { return quit_ || (active_ && failure_ == Result::Done && taken_ < ciphered_); });
    if (quit_) return;
    const std::uint64_t n = taken_++;
    Slot& slot = slots_[n % kSlots];
    ++busy_;
    const bool ok = Deliver(slot, n, scratch, lock);
    --busy_;
    if (!ok) {
      if (failure_ == Result::Done) Fail(sameAs_ ? Result::Differs : Result::WriteFailed);
    } else {
      slot.written = true;
      while (written_ < taken_ && slots_[written_ % kSlots].written) {
        slots_[written_ % kSlots].written = false;
        ++written_;
      }
      if (tailWaits_) tailWakes_.notify_all();
    }
    cipherWakes_.notify_one();
  }
}

bool CipherStream::Deliver(Slot& slot, std::uint64_t piece, Buffer& scratch, std::unique_lock<std::mutex>& lock) {
  const std::uint64_t offset = piece * kPieceSize;
  platform::File* output = output_;
  platform::File* sameAs = sameAs_;
  if (sameAs) {
    const bool last = endKnown_ && piece + 1 == end_;
    lock.unlock();
    const bool same = Holds(*sameAs, slot.data.get(), slot.size, offset, last || slot.size < kPieceSize, scratch);
    lock.lock();
    return same;
  }
  // A short last piece cannot bypass the cache: it goes through it once every other piece is on
  // its way, so that switching the file back cannot slow the others.
  if (direct_ && slot.size % platform::File::kDirectAlignment != 0) {
    tailWaits_ = true;
    tailWakes_.wait(lock, [&] { return written_ >= piece || failure_ != Result::Done; });
    tailWaits_ = false;
    if (failure_ != Result::Done) return false;
    if (direct_) direct_ = !output->SetDirectWrites(false);
  }
  bool direct = direct_;
  lock.unlock();
  bool ok = output->WriteAt(slot.data.get(), slot.size, offset);
  if (!ok && direct) {
    // Some file systems take the flag and then refuse the writes: write through the cache.
    lock.lock();
    if (direct_) direct_ = !output->SetDirectWrites(false);
    direct = direct_;
    lock.unlock();
    if (!direct) ok = output->WriteAt(slot.data.get(), slot.size, offset);
  }
  // Start the disk on a cached piece now, so that making the file durable later waits less.
  if (ok && !direct) output->StartWriteback(offset, slot.size);
  lock.lock();
  return ok;
}

}  // namespace qerith
