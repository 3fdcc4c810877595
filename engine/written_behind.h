#pragma once
// One output at a time written behind the thread that makes it, for a format whose bytes do not
// come in whole pieces of their own (an age file: a header, then chunks of 64 KiB and a tag).
// The bytes are gathered into whole pieces; writer threads put each at its offset, several at a
// time and straight to the disk where the file system takes it, while the thread goes on making
// the next ones. Writing one piece at a time through the cache, as a plain loop would, leaves
// the disk one write at a time and the whole output to flush at the end.
//
// An output smaller than one piece is written on the calling thread through the cache, in one
// write, and starts no thread; the writers start with the first whole piece and stay for the
// next outputs.
#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "engine/piece_sink.h"
#include "platform/files.h"
#include "platform/system_error.h"

namespace qerith {

class WrittenBehind {
 public:
  WrittenBehind() = default;
  ~WrittenBehind();  // ends the writers; no output may be under way
  WrittenBehind(const WrittenBehind&) = delete;
  WrittenBehind& operator=(const WrittenBehind&) = delete;

  // One output, from the file's start; only one thread appends to it. Finish ends it; otherwise
  // (a failure, a stop) the destructor waits for the pieces still being written, and the file
  // holds part of the bytes.
  class Output {
   public:
    Output(WrittenBehind& writers, platform::File& file);
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // False once a write has failed, here or on a writer; `error` then says why.
    [[nodiscard]] bool Append(std::span<const std::uint8_t> bytes, platform::SystemError& error);
    // Waits for every piece and writes the short last one: every byte appended is in the file.
    [[nodiscard]] bool Finish(platform::SystemError& error);

   private:
    WrittenBehind& writers_;
  };

 private:
  // Pieces in flight: the one being filled and those being written.
  static constexpr std::size_t kSlots = 8;

  void Begin(platform::File& file);
  bool Append(std::span<const std::uint8_t> bytes, platform::SystemError& error);
  bool Finish(platform::SystemError& error);
  void End();  // waits for the writers, then forgets the output
  // Under lock_: hands the full piece being filled to the writers.
  void Queue(std::unique_lock<std::mutex>& lock);
  void WaitForWriters(std::unique_lock<std::mutex>& lock);
  bool Failed(platform::SystemError& error, std::unique_lock<std::mutex>& lock);
  void WriterLoop();

  std::array<PieceBuffer, kSlots> slots_;
  std::size_t filled_ = 0;  // bytes in the piece being filled; the appending thread's alone
  std::vector<std::thread> writers_;

  std::mutex lock_;
  std::condition_variable writerWakes_;
  std::condition_variable slotFreed_;
  platform::File* file_ = nullptr;   // under lock_: the output under way
  std::optional<PieceSink> sink_;    // its writes, while pieces go to the writers
  std::uint64_t queued_ = 0;         // pieces handed to the writers; the one being filled is next
  std::uint64_t taken_ = 0;          // pieces a writer has taken
  std::array<bool, kSlots> busy_{};  // a slot's piece is queued or being written
  bool failed_ = false;
  platform::SystemError error_;
  bool quit_ = false;
};

}  // namespace qerith
