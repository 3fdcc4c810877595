#pragma once
// A helper thread with a cipher stream of its own, which converts one file at a time while the
// job's thread converts another: on a machine of two or more cores, where one file's work
// takes one core, two files in flight take two.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "engine/cipher_stream.h"

namespace qerith {

class ConversionLane {
 public:
  explicit ConversionLane(CipherStream::Mode mode);
  ~ConversionLane();  // waits for the work under way
  ConversionLane(const ConversionLane&) = delete;
  ConversionLane& operator=(const ConversionLane&) = delete;

  // Runs `work` on the lane's thread with the lane's stream; the lane must be idle.
  void Start(std::function<void(CipherStream&)> work);
  void Wait();  // until the work started last is done; the lane is then idle
  bool Busy();

 private:
  void Loop();

  CipherStream stream_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::function<void(CipherStream&)> work_;  // set while busy
  bool quit_ = false;
  std::thread thread_;  // last: starts once the rest is in place
};

}  // namespace qerith
