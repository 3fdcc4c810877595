#pragma once
// Where a run's enciphered pieces go: written into the output, or, where a file may already hold
// exactly the output, compared with that file instead. Every piece but the last is whole, so
// each piece's offset is known and several threads may put pieces at once.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "platform/files.h"
#include "platform/system_error.h"

namespace qerith {

inline constexpr std::size_t kPieceSize = 512 << 10;
// Writer threads, and so pieces written at once: a disk behind a virtual machine's queue writes
// two or three pieces at a time half again as fast as one.
inline constexpr unsigned kPieceWriters = 3;

// A piece's memory, allocated where it is first needed and never cleared, so that memory a run
// does not touch is never resident; aligned for writes that bypass the system's cache.
struct PieceMemoryDelete {
  void operator()(std::uint8_t* p) const;
};
using PieceBuffer = std::unique_ptr<std::uint8_t[], PieceMemoryDelete>;
PieceBuffer NewPieceBuffer();

class PieceSink {
 public:
  // Compares with `existing` when given, else writes to `output`.
  PieceSink(platform::File& output, platform::File* existing) : output_(output), existing_(existing) {}
  ~PieceSink();  // the output's writes go through the system's cache again

  bool Comparing() const { return existing_ != nullptr; }

  // One thread, pieces in order: writes the piece at the output's end, or compares it with the
  // existing file at `offset`. False when a write failed (`error` says why) or the piece differs.
  bool Append(std::span<const std::uint8_t> piece, std::uint64_t offset, PieceBuffer& scratch,
              platform::SystemError& error);
  // Any thread: writes the piece at `offset`, or compares it there; when comparing the `last`
  // piece, the existing file must also end after it.
  bool Put(std::span<const std::uint8_t> piece, std::uint64_t offset, bool last, PieceBuffer& scratch,
           platform::SystemError& error);
  // Whether the existing file ends at `end`; always true when writing.
  bool EndsAt(std::uint64_t end);

  // From now on whole pieces go straight to the disk, where the file system takes it: copying a
  // large output into the system's cache first would cost as much as enciphering it, and the
  // disk has it all by the time it must be durable. Never when comparing.
  void StartDirectWrites();
  bool WritesDirect() const { return direct_.load(std::memory_order_relaxed); }
  // Writes go through the system's cache again (a short piece must, and some file systems take
  // the flag and then refuse the writes).
  void StopDirectWrites();

 private:
  platform::File& output_;
  platform::File* existing_;
  std::mutex directLock_;  // switching the flag, by whichever writer needs it first
  std::atomic<bool> direct_{false};
};

}  // namespace qerith
