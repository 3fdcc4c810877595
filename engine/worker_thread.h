#pragma once
// A helper thread that runs one piece of work at a time, handed over by one other thread.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace qerith {

class WorkerThread {
 public:
  WorkerThread();
  ~WorkerThread();  // waits for the work under way
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  void Start(std::function<void()> work);  // the thread must be idle
  void Wait();                             // until the work started last is done; the thread is then idle

 private:
  void Loop();

  std::mutex lock_;
  std::condition_variable changed_;
  std::function<void()> work_;  // set while busy
  bool quit_ = false;
  std::thread thread_;  // last: starts once the rest is in place
};

}  // namespace qerith
