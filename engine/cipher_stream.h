#pragma once
// Streams a file through RC4 into another file piece by piece, hashing one side with MD5. On a
// machine with more than one core, a hashing thread and a writing thread each take every piece
// while this thread reads and enciphers the next, so a large file costs about the slowest of
// the three instead of their sum.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/md5.h"
#include "common/text.h"
#include "engine/rc4.h"
#include "platform/files.h"

namespace qerith {

class CipherStream {
 public:
  enum class Result { Done, ReadFailed, WriteFailed, Stopped };

  // `threads` below 2 keeps all work on the calling thread.
  explicit CipherStream(unsigned threads = std::thread::hardware_concurrency());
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
  // when given, the first bytes of the plain side.
  Result Run(platform::File& input, platform::File& output, Rc4& rc4, Md5& md5, bool hashOutput,
             const std::atomic<bool>& stop, std::uint64_t& total, PlainHead* head = nullptr);

  static constexpr std::size_t kPieceSize = 512 << 10;

 private:
  // Buffers are allocated at their first use and never cleared, so memory that a run does not
  // touch is never resident.
  struct AlignedDelete {
    void operator()(std::uint8_t* p) const;
  };
  using Buffer = std::unique_ptr<std::uint8_t[], AlignedDelete>;
  struct Slot {
    Buffer in;
    Buffer out;  // aligned for writes that bypass the system's cache
    std::size_t size = 0;
    void Allocate();
  };
  enum class Role { Hash, Write };

  Result RunHere(platform::File& input, platform::File& output, Rc4& rc4, Md5& md5, bool hashOutput,
                 const std::atomic<bool>& stop, std::uint64_t& total, PlainHead* head);
  Result RunShared(platform::File& input, platform::File& output, Rc4& rc4, Md5& md5, bool hashOutput,
                   const std::atomic<bool>& stop, std::uint64_t& total, PlainHead* head);
  // Adds what `head` still lacks from the plain side of a piece.
  static void KeepHead(PlainHead* head, const Slot& slot, std::size_t size, bool hashOutput);
  void HelperLoop(Role role);
  // Waits until both helpers have finished the first `count` pieces.
  void WaitUntilTaken(std::unique_lock<std::mutex>& lock, std::uint64_t count);

  std::vector<Slot> slots_;
  std::vector<std::thread> helpers_;
  std::mutex lock_;
  std::condition_variable changed_;
  // Shared with the helpers under lock_.
  std::uint64_t submitted_ = 0;
  std::uint64_t hashed_ = 0;
  std::uint64_t written_ = 0;
  bool quit_ = false;
  bool writeFailed_ = false;
  Md5* md5_ = nullptr;
  platform::File* output_ = nullptr;
  bool hashOutput_ = false;
  bool direct_ = false;      // the writer writes past the system's cache
  std::uint64_t start_ = 0;  // the first piece of the current run
};

}  // namespace qerith
