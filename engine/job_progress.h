#pragma once
// Counts how far a job has come and tells its front end, no more often than a given interval:
// the bytes of files read so far and the files settled, against what the job found at its start.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "text/text.h"
#include "engine/file_report.h"
#include "engine/job_front_end.h"

namespace qerith {

class JobProgressMeter {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::milliseconds kInterval{250};

  explicit JobProgressMeter(JobFrontEnd& frontEnd, std::chrono::milliseconds interval = kInterval,
                            Clock clock = std::chrono::steady_clock::now);

  // Before Begin: one file of the job and its size as found.
  void AddFile(const Text& path, std::uint64_t size);
  // All files are known: tells the front end where the job starts.
  void Begin();
  // Any thread: `bytes` more of a file were read; tells the front end when the interval has passed.
  void Streamed(std::uint64_t bytes);
  // Any thread: a file has been read through. It counts as done from now on, though it is
  // settled later (a group of outputs is committed together), so that the count of files
  // keeps up with the files converted.
  void Converted(const Text& path);
  // A file is settled; it counts as done unless it did already. One that was not converted
  // counts with its whole size, so that the share reaches the end though it was never read (a
  // share never goes back).
  void Settled(const FileReport& report);
  // The job has ended: tells the front end once more, whatever the interval. A job that was not
  // stopped counts as done to its last byte.
  void End(bool stopped);

  JobProgress Now() const;

 private:
  void Tell(bool always);

  JobFrontEnd& frontEnd_;
  const std::chrono::milliseconds interval_;
  const Clock clock_;
  std::unordered_map<Text, std::uint64_t> sizes_;
  std::uint64_t bytesTotal_ = 0;
  std::size_t filesTotal_ = 0;
  std::atomic<std::uint64_t> streamed_{0};
  std::atomic<std::uint64_t> credited_{0};  // whole sizes of files settled without being read
  std::atomic<std::size_t> filesDone_{0};
  std::mutex counting_;                     // guards what follows
  std::unordered_set<Text> convertedOnly_;  // files counted as done that are not settled yet
  std::atomic<bool> finished_{false};
  std::mutex telling_;  // one call to the front end at a time
  std::chrono::steady_clock::time_point nextTell_{};
  std::uint64_t lastBytes_ = 0;  // what was told last, under telling_
};

}  // namespace qerith
