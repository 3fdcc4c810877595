#pragma once
// Jobs: the paths of one request converted together, one job at a time on a worker thread.
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "common/program_values.h"
#include "engine/age_job.h"
#include "text/text.h"

namespace qerith {

class CheckKeys;
class JobFrontEnd;

struct JobSettings {
  Text logFilePath;
  const PasswordSlot* password = nullptr;
  std::size_t batchFiles = 1024;   // outputs of a folder job committed together, at most
  std::vector<Text> programFiles;  // the program's files besides the name log's (the settings file)
  // A ".dlx" file without a name record is restored under its own name without ".dlx", and kept.
  bool restoreWithoutRecord = false;
  // ".age" files, and whether plain files become them instead of ".dlx" files.
  AgeJobSettings age;
  // A ".dlx" file whose password check refuses the password is deciphered all the same, to a
  // free name, and kept.
  bool ignoreCheck = false;
  // The keys of salted password checks, kept from job to job; a job derives its own when none.
  CheckKeys* checkKeys = nullptr;
  // How often at most a job tells its front end how far it has come.
  std::chrono::milliseconds progressInterval{250};
};

// How a job ended.
struct JobEnd {
  bool stopped = false;     // the user stopped it (or the window closed) before its end
  bool filesAmiss = false;  // some file did not come out as asked (see WentAmiss)
};

// Converts the paths of one request, in their order: a folder with everything below it, a
// ".dlx" file back to its recorded name, a ".age" file back to the name it carries (given the
// age settings' library), any other file to its ".dlx" sibling, or to its ".age" sibling when the
// age settings write them. Reads the name
// log first and folds the job's records into it at the end. Lists every file of every path
// before the first is converted, so that its progress counts them all. Stops between pieces of
// a file once `stop` is set, leaving no partial output and every earlier record on disk.
// Empty paths are passed over.
JobEnd RunJob(const std::vector<Text>& paths, JobFrontEnd& frontEnd, const JobSettings& settings,
              const std::atomic<bool>& stop);
inline JobEnd RunJob(const Text& path, JobFrontEnd& frontEnd, const JobSettings& settings,
                     const std::atomic<bool>& stop) {
  return RunJob(std::vector<Text>{path}, frontEnd, settings, stop);
}

// The title a job ends with: for one that was stopped, "当前处理已经停止 "; for one where a
// file went amiss, "当前处理完毕,部分文件未能正常处理 "; else "当前已经全部处理完毕 ".
Utf8View EndTitle(const JobEnd& end);

// Starts jobs on a worker thread, one at a time, with the program's job settings as they are
// when each job is requested. Jobs handed over by other programs wait in a queue.
// A thread cannot wait for itself: reached on the job's own thread (a front end called from
// inside the job, or a window of that thread handling messages while the job waits), the
// dispatcher never waits for the job.
class JobDispatcher {
 public:
  JobDispatcher(JobFrontEnd& frontEnd, const JobSettings& settings);
  ~JobDispatcher();  // stops a running job and waits for it (never from inside that job)
  JobDispatcher(const JobDispatcher&) = delete;
  JobDispatcher& operator=(const JobDispatcher&) = delete;

  // A user's request (one drop, the command line): starts one job for all its paths, or, while
  // a job runs or waits, shows the busy message and drops the request. Empty paths are left
  // out; a request of none starts nothing. On the job's own thread the job is still running,
  // so the request gets the busy message.
  void DispatchJob(std::vector<Text> paths);
  void DispatchJob(const Text& path) { DispatchJob(std::vector<Text>{path}); }
  // Paths handed over by another program: one job, run after the running and the waiting
  // ones, without a message. False when no job could be started for them (no thread).
  [[nodiscard]] bool QueueJob(std::vector<Text> paths);
  // The paths of the jobs that wait behind the running one.
  std::size_t WaitingPaths();
  // True from the start of a job until the last job has ended and none waits.
  bool Busy() const { return busy_.load(); }
  // The running job stops cleanly at its next check, as closing does, and the waiting jobs are
  // dropped; returns at once.
  void RequestStop();
  // Asks the running job to stop, drops the waiting ones, and waits until the worker has
  // ended. On the job's own thread it only asks: the job stops at its next check, after the
  // caller has returned into it.
  void StopAndWait();

 private:
  struct Request {
    std::vector<Text> paths;
    JobSettings settings;
  };
  bool OnWorkerThread() const;
  // Under lock_: adds the request to the waiting ones; or, when no job runs, gives it back as
  // the first job of a new worker, which the caller then starts.
  std::optional<Request> Enqueue(std::vector<Text> paths);
  // False when no thread could be started: the request and those waiting are dropped.
  bool StartWorker(Request first);
  void WorkerLoop(Request request);

  JobFrontEnd& frontEnd_;
  const JobSettings& settings_;
  std::mutex lock_;
  std::deque<Request> waiting_;    // under lock_
  bool takeOver_ = false;          // under lock_: a request queued on the worker's thread as it ended
  std::atomic<bool> busy_{false};  // BusyFlag: set with the first request, cleared with the last
  std::atomic<bool> stop_{false};
  std::thread worker_;
  // The worker's own thread, stored by the worker before it runs a job, so that it knows
  // itself from its first instruction on.
  std::atomic<std::thread::id> workerId_{};
};

}  // namespace qerith
