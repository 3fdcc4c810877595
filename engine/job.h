#pragma once
// Jobs: one path each, run one at a time on a worker thread.
#include <atomic>
#include <thread>
#include <vector>

#include "common/program_values.h"
#include "common/text.h"

namespace qerith {

class JobFrontEnd;

struct JobSettings {
  Text logFilePath;
  const PasswordSlot* password = nullptr;
  std::size_t batchFiles = 1024;   // outputs of a folder job committed together, at most
  std::vector<Text> programFiles;  // the program's files besides the name log's (the settings file)
  // A ".dlx" file without a name record is restored under its own name without ".dlx", and kept.
  bool restoreWithoutRecord = false;
};

// Converts one path: a folder with everything below it, a ".dlx" file back to its recorded
// name, any other file to its ".dlx" sibling. Reads the name log first and folds the job's
// records into it at the end. Stops between pieces of a file once `stop` is set, leaving no
// partial output and every earlier record on disk.
void RunJob(const Text& jobPath, JobFrontEnd& frontEnd, const JobSettings& settings, const std::atomic<bool>& stop);

// Starts jobs on a worker thread, one at a time, with the program's job settings as they are
// when each job is dispatched.
// A thread cannot wait for itself: reached on the job's own thread (a front end called from
// inside the job, or a window of that thread handling messages while the job waits), the
// dispatcher never waits for the job.
class JobDispatcher {
 public:
  JobDispatcher(JobFrontEnd& frontEnd, const JobSettings& settings);
  ~JobDispatcher();  // stops a running job and waits for it (never from inside that job)
  JobDispatcher(const JobDispatcher&) = delete;
  JobDispatcher& operator=(const JobDispatcher&) = delete;

  // Starts a job for the path, or, while one runs, shows the busy message and drops the
  // request. An empty path starts nothing. Called on the window's thread; on the job's own
  // thread the job is still running, so the request gets the busy message.
  void DispatchJob(const Text& path);
  bool Busy() const { return busy_.load(); }
  // Asks the running job to stop and waits until its thread has ended. On the job's own thread
  // it only asks: the job stops at its next check, after the caller has returned into it.
  void StopAndWait();

 private:
  bool OnWorkerThread() const;

  JobFrontEnd& frontEnd_;
  const JobSettings& settings_;
  JobSettings jobSettings_;        // the running job's copy, taken with JobPath
  std::atomic<bool> busy_{false};  // BusyFlag
  std::atomic<bool> stop_{false};
  Text jobPath_;  // JobPath: written before the worker starts, read only by it
  std::thread worker_;
  // The worker's own thread, stored by the worker before it runs the job, so that it knows
  // itself from its first instruction on.
  std::atomic<std::thread::id> workerId_{};
};

}  // namespace qerith
