#pragma once
// A large file's pieces in flight among threads. The calling thread reads each piece itself, so
// that the piece is in its core's cache when it is enciphered, and enciphers it in place;
// writers put several pieces at a time (a disk takes more than one write at a time faster), each
// at its own offset; in the pipeline mode a hasher runs MD5 on another core meanwhile. The ring
// of slots bounds how far reading runs ahead of writing.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/piece_cipher.h"
#include "engine/piece_sink.h"
#include "engine/stream_outcome.h"
#include "platform/files.h"

namespace qerith {

class PieceRing {
 public:
  PieceRing();   // starts the writers
  ~PieceRing();  // ends the helpers; no run may be under way
  PieceRing(const PieceRing&) = delete;
  PieceRing& operator=(const PieceRing&) = delete;

  // Called on the calling thread with the size of each piece once it is enciphered.
  using PieceCounter = std::function<void(std::uint64_t bytes)>;
  // One file's run.
  struct Job {
    platform::File& input;
    PieceSink& sink;
    PieceCipher& cipher;
    bool pipeline = false;  // a helper hashes; else the calling thread runs the one-pass kernel
    const std::atomic<bool>& stop;
    const PieceCounter* counter = nullptr;
  };
  // Returns once every piece is put (and hashed), or the run has failed, and no helper works for
  // it any more.
  StreamOutcome Run(const Job& job);

 private:
  // Pieces in flight: read ahead, being enciphered, being hashed, and being written.
  static constexpr std::size_t kSlots = 8;
  struct Slot {
    PieceBuffer data;
    std::size_t size = 0;
  };
  struct RunState;  // one run's progress, shared with the helpers under lock_

  void StartHasher();
  // Under lock_, on the calling thread: reads the next piece into its slot (unlocking meanwhile);
  // false once the run has failed.
  bool ReadNext(RunState& run, std::unique_lock<std::mutex>& lock);
  // Under lock_, on the calling thread: enciphers piece `n` (unlocking meanwhile).
  void EncipherNext(RunState& run, std::uint64_t n, std::unique_lock<std::mutex>& lock);
  void HasherLoop();
  void WriterLoop();
  // Under lock_, on a writer: puts one enciphered piece into the sink; false when that failed or
  // the piece differed.
  bool Deliver(RunState& run, std::uint64_t piece, PieceBuffer& scratch, platform::SystemError& error,
               std::unique_lock<std::mutex>& lock);
  void MarkWritten(RunState& run, std::uint64_t piece);                             // under lock_
  void Fail(RunState& run, StreamResult result, platform::SystemError error = {});  // under lock_

  std::array<Slot, kSlots> slots_;
  std::vector<std::thread> helpers_;
  bool hasherStarted_ = false;

  std::mutex lock_;
  std::condition_variable cipherWakes_;  // the calling thread
  std::condition_variable hasherWakes_;
  std::condition_variable writerWakes_;
  std::condition_variable tailWakes_;  // the writer of a short last piece, waiting for the others
  bool quit_ = false;                  // under lock_
  RunState* run_ = nullptr;            // under lock_: the run under way, if any
};

}  // namespace qerith
