#pragma once
// The job's ledger as the threads of one converter share it: the job's thread, the thread of a
// second file in flight and the finisher of a group each record work files and deletions through
// it, one call at a time. Without a ledger (tests convert without one) every call does nothing.
#include <mutex>
#include <set>

#include "engine/job_ledger.h"
#include "text/text.h"

namespace qerith {

class SharedLedger {
 public:
  explicit SharedLedger(JobLedger* ledger) : ledger_(ledger) {}

  void WillCreate(const Text& workFilePath) {
    if (ledger_ == nullptr) return;
    std::lock_guard<std::mutex> guard(lock_);
    ledger_->WillCreate(workFilePath);
  }
  bool IsLiveWorkFile(const Text& path) {
    if (ledger_ == nullptr) return false;
    std::lock_guard<std::mutex> guard(lock_);
    return ledger_->IsLiveWorkFile(path);
  }
  // Under the name store's lock, as JobLedger asks.
  std::set<FileObject> ReliedUpon() {
    if (ledger_ == nullptr) return {};
    std::lock_guard<std::mutex> guard(lock_);
    return ledger_->ReliedUpon();
  }
  void WillDelete(FileObject source, FileObject output) {
    if (ledger_ == nullptr) return;
    std::lock_guard<std::mutex> guard(lock_);
    ledger_->WillDelete(source, output);
  }

 private:
  JobLedger* ledger_;
  std::mutex lock_;
};

}  // namespace qerith
