#pragma once
// Streams a file through RC4 into another file piece by piece, hashing one side with MD5.
// Pieces are enciphered in place. A large file is worked on by several threads at once: the
// calling thread, which reads, and writers that write several pieces at a time (a disk takes
// more than one write at a time faster), each piece at its own offset; the calling thread
// either runs the one-pass RC4 and MD5 kernel, or runs RC4 while a hashing thread runs MD5 on
// another core, whichever this machine does faster.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "common/md5.h"
#include "text/text.h"
#include "engine/rc4.h"
#include "platform/files.h"

namespace qerith {

class CipherStream {
 public:
  enum class Result { Done, Differs, ReadFailed, WriteFailed, Stopped };
  // How a large file's pieces are shared among threads.
  enum class Mode {
    OneThread,  // reading, the one-pass kernel and writing take turns on the calling thread
    Stitched,   // the calling thread runs the one-pass kernel; helpers read and write
    Pipeline,   // the calling thread runs RC4, a helper MD5; helpers read and write
  };

  // Takes Stitched or Pipeline for a machine with `cores` cores: with one core, Stitched; with
  // more, the mode that ModeFor gives in most rounds of the kernels' speeds, measured on this
  // machine at the first large file (a few milliseconds).
  explicit CipherStream(unsigned cores = std::thread::hardware_concurrency());
  explicit CipherStream(Mode mode);  // a fixed mode
  ~CipherStream();
  CipherStream(const CipherStream&) = delete;
  CipherStream& operator=(const CipherStream&) = delete;

  // What a run keeps of the plain side (the input when hashing the output, else the output):
  // its first `limit` bytes go to `bytes`.
  struct PlainHead {
    Text bytes;
    std::size_t limit = 0;
  };

  // Reads `input` to its end, writes RC4 of it to `output`, and feeds `md5` the enciphered
  // bytes (hashOutput) or the plain ones. `total` receives the number of bytes read; `head`,
  // when given, the first bytes of the plain side. With `sameAs`, a file that may already hold
  // exactly the output, the output is compared with it instead of written: Done then means that
  // it does and that nothing was written, Differs that it does not (the run then ends early;
  // `rc4`, `md5`, `head` and `output` are spent).
  Result Run(platform::File& input, platform::File& output, Rc4& rc4, Md5& md5, bool hashOutput,
             const std::atomic<bool>& stop, std::uint64_t& total, PlainHead* head = nullptr,
             platform::File* sameAs = nullptr);

  // The mode that runs a large file faster, for kernel speeds in bytes per second on one core:
  // the pipeline is bounded by its slower kernel and loses a share to handing pieces between
  // cores; the one-pass kernel leaves the second core free.
  static Mode ModeFor(double rc4Speed, double md5Speed, double stitchedSpeed);
  Mode ModeInUse();  // the mode a large file gets here; measures the kernels on first use

  static constexpr std::size_t kPieceSize = 512 << 10;

  // Called on the thread that runs a file with the size of each piece once it is enciphered.
  using PieceCounter = std::function<void(std::uint64_t bytes)>;
  void CountPieces(PieceCounter counter) { counter_ = std::move(counter); }

 private:
  struct AlignedDelete {
    void operator()(std::uint8_t* p) const;
  };
  // Allocated at its first use and never cleared, so memory that a run does not touch is
  // never resident; aligned for writes that bypass the system's cache.
  using Buffer = std::unique_ptr<std::uint8_t[], AlignedDelete>;
  static Buffer NewBuffer();
  struct Slot {
    Buffer data;
    std::size_t size = 0;
    bool written = false;  // by a writer, which may finish pieces out of order
  };

  Result RunHere(platform::File& input, platform::File& output, Rc4& rc4, Md5& md5, bool hashOutput,
                 const std::atomic<bool>& stop, std::uint64_t& total, PlainHead* head, platform::File* sameAs);
  Result RunShared(platform::File& input, platform::File& output, Rc4& rc4, Md5& md5, bool hashOutput,
                   const std::atomic<bool>& stop, std::uint64_t& total, PlainHead* head, platform::File* sameAs);
  // Enciphers a piece in place on the calling thread, hashing it too unless a helper does, and
  // keeps what `head` still lacks of its plain side.
  void Encipher(Slot& slot, Rc4& rc4, Md5& md5, bool hashOutput, bool hashHere, PlainHead* head);
  void StartHelpers();
  // Fills the slot from the input: a whole piece, or what is left; kReadFailed on an error.
  static std::size_t ReadPiece(platform::File& input, Slot& slot);
  static constexpr std::size_t kReadFailed = ~std::size_t{0};
  void HasherLoop();
  void WriterLoop();
  // Whether `file` holds `bytes` at `offset` and, when `last`, ends right after them.
  static bool Holds(platform::File& file, const std::uint8_t* bytes, std::size_t size, std::uint64_t offset, bool last,
                    Buffer& scratch);
  // Writes, or compares, one enciphered piece at its offset; false when that failed or differed.
  bool Deliver(Slot& slot, std::uint64_t piece, Buffer& scratch, std::unique_lock<std::mutex>& lock);
  void Fail(Result result);  // under lock_: the run ends early with this result

  // Under lock_: whether each stage may take piece n.
  bool CipherMayTake(std::uint64_t n) const;
  bool HasherMayTake(std::uint64_t n) const;
  bool SlotFree(std::uint64_t n) const;  // for reading piece n

  PieceCounter counter_;
  std::optional<Mode> mode_;  // chosen at the first large file when not given
  unsigned cores_;
  std::vector<Slot> slots_;
  std::vector<std::thread> helpers_;
  bool hasherStarted_ = false;

  std::mutex lock_;
  std::condition_variable cipherWakes_;  // the calling thread
  std::condition_variable hasherWakes_;
  std::condition_variable writerWakes_;
  std::condition_variable tailWakes_;  // the writer of a short last piece, waiting for the others
  // Shared with the helpers under lock_; a run sets them up and returns only once no helper
  // works for it any more.
  bool quit_ = false;
  bool active_ = false;
  Result failure_ = Result::Done;
  bool pipeline_ = false;
  bool hashOutput_ = false;
  bool direct_ = false;  // full pieces are written past the system's cache
  platform::File* output_ = nullptr;
  platform::File* sameAs_ = nullptr;
  Md5* md5_ = nullptr;
  std::uint64_t end_ = 0;  // the number of pieces, once reading has found the input's end
  bool endKnown_ = false;
  std::uint64_t read_ = 0;  // pieces read, ciphered and hashed so far, in order
  std::uint64_t ciphered_ = 0;
  std::uint64_t hashed_ = 0;
  std::uint64_t taken_ = 0;    // pieces taken by writers
  std::uint64_t written_ = 0;  // pieces written, counted up to the first not yet written
  unsigned busy_ = 0;          // helpers inside an operation for the run
  bool tailWaits_ = false;
};

}  // namespace qerith
