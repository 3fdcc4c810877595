/*
 * Stores what a job tells its front end in public lists that a test inspects afterwards. The
 * recording methods share one lock, so calls may come from different threads, but the lists
 * themselves are read without it: a test should look at them only once no more calls can come.
 */
#pragma once
// A front end for jobs in tests: records titles and reports, answers the delete choice.
#include <mutex>
#include <string>
#include <vector>

#include "engine/job_front_end.h"

namespace qerith::test {

class FakeFrontEnd : public JobFrontEnd {
 public:
  explicit FakeFrontEnd(bool deleteSource = false) : deleteSource_(deleteSource) {}
  void SetTitle(const Utf8& title) override {
    std::lock_guard<std::mutex> guard(lock_);
    titles.push_back(title);
  }
  // Needs no lock, since the answer is set in the constructor and does not change.
  bool DeleteSourceChosen() override { return deleteSource_; }
  void ShowBusyMessage() override {
    std::lock_guard<std::mutex> guard(lock_);
    ++busyMessages;
  }
  void OnFileDone(const FileReport& report) override {
    std::lock_guard<std::mutex> guard(lock_);
    reports.push_back(report);
  }
  void OnJobStarted() override {
    std::lock_guard<std::mutex> guard(lock_);
    events.push_back("started");
  }
  void OnProgress(const JobProgress& step) override {
    std::lock_guard<std::mutex> guard(lock_);
    progress.push_back(step);
  }
  void OnJobEnded() override {
    std::lock_guard<std::mutex> guard(lock_);
    events.push_back("ended");
  }

  std::vector<Utf8> titles;
  std::vector<FileReport> reports;
  std::vector<JobProgress> progress;
  // Holds only start and end; their order relative to titles or reports is not kept.
  std::vector<std::string> events;  // "started", "ended"
  int busyMessages = 0;

 private:
  bool deleteSource_;
  std::mutex lock_;
};

}  // namespace qerith::test
