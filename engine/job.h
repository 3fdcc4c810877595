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
  std::size_t batchFiles = 1024;  // outputs of a folder job committed together, at most
  std::vector<Text> programFiles;  // the program's files besides the name log's (the settings file)
  // A ".dlx" file without a name record is restored under its own name without ".dlx", and kept.
  bool restoreWithoutRecord = false;
};

// The settings of a job of this program: the program-wide log path, password and settings file.
JobSettings ProgramJobSettings();

// Converts one path: a folder with everything below it, a ".dlx" file back to its recorded
// name, any other file to its ".dlx" sibling. Reads the name log first and folds the job's
// records into it at the end. Stops between pieces of a file once `stop` is set, leaving no
// partial output and every earlier record on disk.
void RunJob(const Text& jobPath, JobFrontEnd& frontEnd, const JobSettings& settings, const std::atomic<bool>& stop);

// Starts jobs on a worker thread, one at a time, with the program-wide log path and password.
class JobDispatcher {
 public:
  explicit JobDispatcher(JobFrontEnd& frontEnd);
  ~JobDispatcher();  // stops a running job and waits for it
  JobDispatcher(const JobDispatcher&) = delete;
  JobDispatcher& operator=(const JobDispatcher&) = delete;

  // Starts a job for the path, or, while one runs, shows the busy message and drops the
  // request. An empty path starts nothing. Called on the window's thread.
  void DispatchJob(const Text& path);
  bool Busy() const { return busy_.load(); }
  // Asks the running job to stop and waits until its thread has ended.
  void StopAndWait();

 private:
  JobFrontEnd& frontEnd_;
  std::atomic<bool> busy_{false};  // BusyFlag
  std::atomic<bool> stop_{false};
  Text jobPath_;  // JobPath: written before the worker starts, read only by it
  std::thread worker_;
};

}  // namespace qerith
