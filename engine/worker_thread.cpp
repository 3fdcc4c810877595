/*
 * Runs handed-over work on one thread, with work_ doubling as the busy flag: Start sets it, Loop
 * clears it after the call, and Wait sleeps until it is empty.
 */
#include "engine/worker_thread.h"

namespace qerith {

WorkerThread::WorkerThread() : thread_([this] { Loop(); }) {}

WorkerThread::~WorkerThread() {
  // Loop looks at quit_ before work_, so quitting without this wait could drop work just handed
  // over.
  Wait();
  {
    std::lock_guard<std::mutex> guard(lock_);
    quit_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void WorkerThread::Start(std::function<void()> work) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    work_ = std::move(work);
  }
  changed_.notify_all();
}

void WorkerThread::Wait() {
  std::unique_lock<std::mutex> lock(lock_);
  changed_.wait(lock, [&] { return !work_; });
}

void WorkerThread::Loop() {
  std::unique_lock<std::mutex> lock(lock_);
  for (;;) {
    changed_.wait(lock, [&] { return quit_ || work_; });
    if (quit_) return;
    lock.unlock();
    work_();  // work_ stays set, and untouched by others, until this is done
    lock.lock();
    work_ = nullptr;
    changed_.notify_all();
  }
}

}  // namespace qerith
