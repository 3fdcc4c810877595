#include "app/main_window_view.h"

#include <algorithm>
#include <string>
#include <utility>

#include "common/system_texts.h"

namespace qerith {

int PercentDone(const JobProgress& progress) {
  std::uint64_t done = progress.bytesDone;
  std::uint64_t total = progress.bytesTotal;
  if (total == 0) {
    done = progress.filesDone;
    total = progress.filesTotal;
  }
  if (total == 0 || done >= total) return 100;
  // Not 100 until the last byte: a job that shows 100 is done.
  const double share = static_cast<double>(done) / static_cast<double>(total);
  return std::min(99, static_cast<int>(share * 100.0));
}

Utf8 ProgressTitle(const JobProgress& progress) {
  const Utf8 percent = Utf8FromBytes(std::to_string(PercentDone(progress))) + u8"%";
  if (progress.filesTotal <= 1) return Utf8(texts::kTitleWorking) + percent;
  return Utf8(texts::kTitleProgressPrefix) + Utf8FromBytes(std::to_string(progress.filesDone)) + u8":" +
         Utf8FromBytes(std::to_string(progress.filesTotal)) + u8" " + percent;
}

void MainWindowView::ShowBusyMessage() { ShowMessage(texts::kNoticeTitle, texts::kBusyText); }

void MainWindowView::SetChecksFile(Text path) {
  std::lock_guard<std::mutex> guard(reportLock_);
  checksFile_ = std::move(path);
}

void MainWindowView::OnJobStarted() {
  {
    std::lock_guard<std::mutex> guard(reportLock_);
    report_ = JobReport();
  }
  progressTitle_.clear();
  SetStopAvailable(true);
  ShowJobProgress(0);
}

void MainWindowView::OnProgress(const JobProgress& progress) {
  // A slow machine may report one share twice (by time, then by the file's end): shown once.
  Utf8 title = ProgressTitle(progress);
  if (title != progressTitle_) SetTitle(title);
  progressTitle_ = std::move(title);
  ShowJobProgress(PercentDone(progress));
}

void MainWindowView::OnFileDone(const FileReport& report) {
  std::lock_guard<std::mutex> guard(reportLock_);
  report_.Add(report);
}

void MainWindowView::OnJobEnded() {
  HideJobProgress();
  SetStopAvailable(false);
  JobReport report;
  Text checksFile;
  {
    std::lock_guard<std::mutex> guard(reportLock_);
    std::swap(report, report_);
    checksFile = checksFile_;
  }
  if (report.Empty()) return;
  // The job's thread never waits for the user: the box is the window's thread's.
  PostToWindowThread([this, message = report.Message(checksFile)] { ShowMessage(texts::kReportTitle, message); });
}

}  // namespace qerith
