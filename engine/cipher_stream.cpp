/*
 * Run wraps one request in a cipher and a sink, then hands both to the loop here or to a ring kept
 * for later large files. The loop reads into a single buffer, enciphers it in place and passes it
 * to the sink at the running byte offset.
 */
#include "engine/cipher_stream.h"

namespace qerith {

CipherStream::~CipherStream() = default;

StreamOutcome CipherStream::Run(const Request& request) {
  PieceCipher cipher(request.rc4, request.md5, request.hashOutput, request.head);
  PieceSink sink(request.output, request.sameAs);
  // A file of one or two pieces is done sooner than the hand-over to the helpers would take.
  auto info = request.input.Info();
  // An unknown size counts as small. Size is tested before the mode, so small files never set off
  // the mode's measurement.
  const bool large = info && info->size > 2 * kPieceSize;
  if (!large || ModeInUse() == Mode::OneThread) return RunHere(request.input, sink, cipher, request.stop);
  if (!ring_) ring_ = std::make_unique<PieceRing>();
  return ring_->Run({.input = request.input,
                     .sink = sink,
                     .cipher = cipher,
                     .pipeline = ModeInUse() == Mode::Pipeline,
                     .stop = request.stop,
                     .counter = &counter_});
}

StreamOutcome CipherStream::RunHere(platform::File& input, PieceSink& sink, PieceCipher& cipher,
                                    const std::atomic<bool>& stop) {
  if (!piece_) piece_ = NewPieceBuffer();
  StreamOutcome outcome;
  for (;;) {
    if (stop.load(std::memory_order_relaxed)) return {StreamResult::Stopped, outcome.bytes};
    auto got = input.Read(piece_.get(), kPieceSize);
    if (!got) return {StreamResult::ReadFailed, outcome.bytes, platform::LastSystemError()};
    if (*got == 0) break;
    cipher.Encipher(piece_.get(), *got, /*hashHere=*/true);
    if (!sink.Append({piece_.get(), *got}, outcome.bytes, scratch_, outcome.error)) {
      outcome.result = sink.Comparing() ? StreamResult::Differs : StreamResult::WriteFailed;
      return outcome;
    }
    // Advanced only after Append succeeds: an early return reports just the pieces before it.
    outcome.bytes += *got;
    if (counter_) counter_(*got);
  }
  // Matching pieces don't rule out a longer compared file, so its end is checked too.
  if (!sink.EndsAt(outcome.bytes)) outcome.result = StreamResult::Differs;
  return outcome;
}

}  // namespace qerith
