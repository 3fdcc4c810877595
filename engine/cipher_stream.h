#pragma once
// Streams a file through RC4 into another file piece by piece, hashing one side with MD5, or
// compares what it would write with a file that may already hold it. A small file is done on the
// calling thread; a large one goes through the ring of pieces (engine/piece_ring.h) in the mode
// this machine runs faster (engine/cipher_mode.h).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "common/md5.h"
#include "engine/cipher_mode.h"
#include "engine/piece_cipher.h"
#include "engine/piece_ring.h"
#include "engine/piece_sink.h"
#include "engine/rc4.h"
#include "engine/stream_outcome.h"
#include "platform/files.h"

namespace qerith {

class CipherStream {
 public:
  using Result = StreamResult;
  using Mode = CipherMode;
  using PlainHead = qerith::PlainHead;
  static constexpr std::size_t kPieceSize = qerith::kPieceSize;

  // Takes the mode for a machine with `cores` cores, measured at the first large file
  // (CipherModeChoice), or a fixed mode.
  explicit CipherStream(unsigned cores = std::thread::hardware_concurrency()) : mode_(cores) {}
  explicit CipherStream(Mode mode) : mode_(mode) {}
  ~CipherStream();
  CipherStream(const CipherStream&) = delete;
  CipherStream& operator=(const CipherStream&) = delete;

  // One file's run: reads `input` to its end, writes RC4 of it to `output`, and feeds `md5` the
  // enciphered bytes (hashOutput) or the plain ones; `head`, when given, receives the first bytes
  // of the plain side. With `sameAs`, a file that may already hold exactly the output, the output
  // is compared with it instead of written: Done then means that it does and that nothing was
  // written, Differs that it does not (the run then ends early; `rc4`, `md5`, `head` and
  // `output` are spent).
  struct Request {
    platform::File& input;
    platform::File& output;
    Rc4& rc4;
    Md5& md5;
    bool hashOutput = true;
    const std::atomic<bool>& stop;
    PlainHead* head = nullptr;
    platform::File* sameAs = nullptr;
  };
  [[nodiscard]] StreamOutcome Run(const Request& request);

  static Mode ModeFor(double rc4Speed, double md5Speed, double stitchedSpeed) {
    return CipherModeFor(rc4Speed, md5Speed, stitchedSpeed);
  }
  Mode ModeInUse() { return mode_.InUse(); }  // the mode a large file gets here

  // Called on the thread that runs a file with the size of each piece once it is enciphered.
  using PieceCounter = PieceRing::PieceCounter;
  void CountPieces(PieceCounter counter) { counter_ = std::move(counter); }

 private:
  // Reading, enciphering and putting take turns on the calling thread.
  StreamOutcome RunHere(platform::File& input, PieceSink& sink, PieceCipher& cipher, const std::atomic<bool>& stop);

  CipherModeChoice mode_;
  PieceCounter counter_;
  PieceBuffer piece_;                // the calling thread's, for runs done here
  PieceBuffer scratch_;              // the compared file's piece, for runs done here
  std::unique_ptr<PieceRing> ring_;  // made at the first large file
};

}  // namespace qerith
