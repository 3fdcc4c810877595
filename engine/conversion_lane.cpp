/*
 * Runs one piece of work at a time on its own thread; a non-empty work_ is both the task and the
 * busy flag, and one condition variable signals start, finish and quitting.
 */
#include "engine/conversion_lane.h"

namespace qerith {

ConversionLane::ConversionLane(CipherStream::Mode mode) : stream_(mode), thread_([this] { Loop(); }) {}

ConversionLane::~ConversionLane() {
  // Loop tests quit_ before work_, so quitting with work pending could drop it unrun.
  Wait();
  {
    std::lock_guard<std::mutex> guard(lock_);
    quit_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void ConversionLane::Start(std::function<void(CipherStream&)> work) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    work_ = std::move(work);
  }
  changed_.notify_all();
}

void ConversionLane::Wait() {
  std::unique_lock<std::mutex> lock(lock_);
  changed_.wait(lock, [&] { return !work_; });
}

bool ConversionLane::Busy() {
  std::lock_guard<std::mutex> guard(lock_);
  return static_cast<bool>(work_);
}

void ConversionLane::Loop() {
  std::unique_lock<std::mutex> lock(lock_);
  for (;;) {
    changed_.wait(lock, [&] { return quit_ || work_; });
    if (quit_) return;
    // Unlocked so that Busy can answer meanwhile.
    lock.unlock();
    work_(stream_);  // work_ stays set, and untouched by others, until this is done
    lock.lock();
    work_ = nullptr;
    changed_.notify_all();
  }
}

}  // namespace qerith
