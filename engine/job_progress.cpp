#include "engine/job_progress.h"

#include <algorithm>
#include <utility>

namespace qerith {

JobProgressMeter::JobProgressMeter(JobFrontEnd& frontEnd, std::chrono::milliseconds interval, Clock clock)
    : frontEnd_(frontEnd), interval_(interval), clock_(std::move(clock)) {}

void JobProgressMeter::AddFile(const Text& path, std::uint64_t size) {
  sizes_[path] = size;
  bytesTotal_ += size;
  ++filesTotal_;
}

void JobProgressMeter::Begin() { Tell(/*always=*/true); }

void JobProgressMeter::Streamed(std::uint64_t bytes) {
  streamed_.fetch_add(bytes, std::memory_order_relaxed);
  Tell(/*always=*/false);
}

void JobProgressMeter::Converted(const Text& path) {
  if (sizes_.find(path) == sizes_.end()) return;
  {
    std::lock_guard<std::mutex> guard(counting_);
    if (!convertedOnly_.insert(path).second) return;  // read through again: counted already
  }
  filesDone_.fetch_add(1, std::memory_order_relaxed);
  Tell(/*always=*/false);
}

void JobProgressMeter::Settled(const FileReport& report) {
  auto found = sizes_.find(report.path);
  if (found == sizes_.end()) return;  // a folder or a link passed over: not one of the files counted
  bool counted = false;
  {
    std::lock_guard<std::mutex> guard(counting_);
    counted = convertedOnly_.erase(report.path) != 0;
  }
  if (!counted) filesDone_.fetch_add(1, std::memory_order_relaxed);
  const bool read = report.outcome == FileOutcome::Encrypted || report.outcome == FileOutcome::Decrypted ||
                    report.outcome == FileOutcome::Stopped;
  if (!read) credited_.fetch_add(found->second, std::memory_order_relaxed);
  Tell(/*always=*/false);
}

void JobProgressMeter::End(bool stopped) {
  if (!stopped) finished_.store(true);
  Tell(/*always=*/true);
}

JobProgress JobProgressMeter::Now() const {
  JobProgress progress;
  progress.bytesTotal = bytesTotal_;
  progress.filesTotal = filesTotal_;
  if (finished_.load()) {
    progress.bytesDone = bytesTotal_;
    progress.filesDone = filesTotal_;
    return progress;
  }
  // A file read more than once (a comparison with an output already there) or grown since it
  // was found may count beyond its size: the share stops at the total.
  progress.bytesDone =
      std::min(bytesTotal_, streamed_.load(std::memory_order_relaxed) + credited_.load(std::memory_order_relaxed));
  progress.filesDone = std::min(filesTotal_, filesDone_.load(std::memory_order_relaxed));
  return progress;
}

void JobProgressMeter::Tell(bool always) {
  std::unique_lock<std::mutex> guard(telling_, std::defer_lock);
  if (always) {
    guard.lock();
  } else if (!guard.try_lock()) {
    return;  // another thread is telling right now
  }
  const auto now = clock_();
  if (!always && now < nextTell_) return;
  nextTell_ = now + interval_;
  JobProgress progress = Now();
  progress.bytesDone = std::max(progress.bytesDone, lastBytes_);
  lastBytes_ = progress.bytesDone;
  frontEnd_.OnProgress(progress);
}

}  // namespace qerith
