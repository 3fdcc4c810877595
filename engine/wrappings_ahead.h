#pragma once
// X25519 wrappings made ahead on a helper thread while a job writes ".age" files. Each costs two
// scalar multiplications, which for a small file is most of its work and depends on nothing of
// the file, so the helper's core does it while the job's thread reads and writes. The helper
// starts with the first file that takes a wrapping and keeps a few ready; a file that finds none
// ready makes its own, so that both cores work when the helper falls behind. What is left at the
// end is wiped, never kept for another job.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "age/crypto_library.h"
#include "age/x25519_keys.h"

namespace qerith {

class WrappingsAhead {
 public:
  WrappingsAhead(const age::CryptoLibrary& library, std::span<const age::X25519Recipient> recipients);
  ~WrappingsAhead();  // ends the helper
  WrappingsAhead(const WrappingsAhead&) = delete;
  WrappingsAhead& operator=(const WrappingsAhead&) = delete;

  // One wrapping for each recipient, in their order, each handed out once; empty when none are
  // ready (the caller makes its own then). Safe from any thread.
  std::vector<age::X25519Wrapping> Take();

 private:
  static constexpr std::size_t kReady = 16;  // sets kept ready, at most

  void Loop();
  // One set, or none when a recipient gives no wrapping (the caller's own attempt says why).
  std::vector<age::X25519Wrapping> MakeSet() const;

  const age::CryptoLibrary& library_;
  const std::vector<age::X25519Recipient> recipients_;
  std::mutex lock_;
  std::condition_variable taken_;
  std::deque<std::vector<age::X25519Wrapping>> ready_;  // under lock_
  bool quit_ = false;                                   // under lock_
  std::thread helper_;                                  // started under lock_ by the first Take
};

}  // namespace qerith
