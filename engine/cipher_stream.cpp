#include "engine/cipher_stream.h"

#include <algorithm>
#include <new>

namespace qerith {
namespace {

// Pieces in flight, so that no thread waits for another's next step.
constexpr std::size_t kSlots = 4;

}  // namespace

static_assert(CipherStream::kPieceSize % platform::File::kDirectAlignment == 0);

void CipherStream::AlignedDelete::operator()(std::uint8_t* p) const {
  ::operator delete[](p, std::align_val_t{platform::File::kDirectAlignment});
}

void CipherStream::Slot::Allocate() {
  auto make = [] {
    return Buffer(static_cast<std::uint8_t*>(
        ::operator new[](kPieceSize, std::align_val_t{platform::File::kDirectAlignment})));
  };
  if (!in) in = make();
  if (!out) out = make();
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
                                       bool hashOutput, const std::atomic<bool>& stop, std::uint64_t& total,
                                       PlainHead* head) {
  total = 0;
  if (head != nullptr) head->bytes.clear();
  // A file of one or two pieces is done sooner than the hand-over to the helpers would take.
  auto info = input.Info();
  const bool large = info && info->size > 2 * kPieceSize;
  if (!helpers_.empty() && large) return RunShared(input, output, rc4, md5, hashOutput, stop, total, head);
  return RunHere(input, output, rc4, md5, hashOutput, stop, total, head);
}

void CipherStream::KeepHead(PlainHead* head, const Slot& slot, std::size_t size, bool hashOutput) {
  if (head == nullptr || head->bytes.size() >= head->limit) return;
  const std::uint8_t* plain = hashOutput ? slot.in.get() : slot.out.get();
  const std::size_t take = std::min(size, head->limit - head->bytes.size());
  head->bytes.append(reinterpret_cast<const char*>(plain), take);
}

CipherStream::Result CipherStream::RunHere(platform::File& input, platform::File& output, Rc4& rc4, Md5& md5,
                                           bool hashOutput, const std::atomic<bool>& stop, std::uint64_t& total,
                                           PlainHead* head) {
  Slot& slot = slots_.front();
  slot.Allocate();
  for (;;) {
    if (stop.load(std::memory_order_relaxed)) return Result::Stopped;
    auto got = input.Read(slot.in.get(), kPieceSize);
    if (!got) return Result::ReadFailed;
    if (*got == 0) return Result::Done;
    rc4.Process(slot.in.get(), slot.out.get(), *got);
    KeepHead(head, slot, *got, hashOutput);
    md5.Update(hashOutput ? slot.out.get() : slot.in.get(), *got);
    if (!output.WriteAll(slot.out.get(), *got)) return Result::WriteFailed;
    total += *got;
  }
}

void CipherStream::WaitUntilTaken(std::unique_lock<std::mutex>& lock, std::uint64_t count) {
  changed_.wait(lock, [&] { return hashed_ >= count && written_ >= count; });
}

CipherStream::Result CipherStream::RunShared(platform::File& input, platform::File& output, Rc4& rc4, Md5& md5,
                                             bool hashOutput, const std::atomic<bool>& stop, std::uint64_t& total,
                                             PlainHead* head) {
  std::unique_lock<std::mutex> lock(lock_);
  WaitUntilTaken(lock, submitted_);
  md5_ = &md5;
  output_ = &output;
  hashOutput_ = hashOutput;
  writeFailed_ = false;
  start_ = submitted_;
  for (Slot& slot : slots_) slot.Allocate();
  // A large output goes straight to the disk: copying it into the system's cache first would
  // cost as much as enciphering it, and the disk has it all by the time it must be durable.
  direct_ = output.SetDirectWrites(true);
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
    KeepHead(head, slot, got, hashOutput);
    slot.size = got;
    total += got;
    lock.lock();
    ++submitted_;
    changed_.notify_all();
  }
  WaitUntilTaken(lock, submitted_);
  if (direct_) output.SetDirectWrites(false);
  direct_ = false;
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
    bool direct = direct_;
    const std::uint64_t offset = (piece - start_) * kPieceSize;
    lock.unlock();
    bool ok = true;
    if (role == Role::Hash) {
      md5->Update(hashOutput ? slot.out.get() : slot.in.get(), slot.size);
    } else if (!skip) {
      // The last piece is shorter than a disk block: it goes through the cache.
      if (direct && slot.size % platform::File::kDirectAlignment != 0) direct = !output->SetDirectWrites(false);
      ok = output->WriteAll(slot.out.get(), slot.size);
      if (!ok && direct) {
        // Some file systems take the flag and refuse the writes: write through the cache.
        output->SetDirectWrites(false);
        direct = false;
        auto info = output->Info();
        ok = info && info->size == offset && output->WriteAll(slot.out.get(), slot.size);
      }
      // Start the disk on a cached piece now, so that making the file durable later waits less.
      if (ok && !direct) output->StartWriteback(offset, slot.size);
    }
    lock.lock();
    if (!ok) writeFailed_ = true;
    if (role == Role::Write) direct_ = direct;
    ++mine;
    changed_.notify_all();
  }
}

}  // namespace qerith
