#pragma once
// The command line's side of a job: a progress bar on a terminal and a summary at the end.
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "engine/job_front_end.h"

namespace qerith::cli {

class CliFrontEnd final : public JobFrontEnd {
 public:
  CliFrontEnd(bool deleteSource, bool quiet, bool progressBar);

  void SetTitle(const Utf8& title) override;
  bool DeleteSourceChosen() override { return deleteSource_; }
  void ShowBusyMessage() override;
  void OnFolderListed(const std::vector<Text>& files) override;
  void OnFileDone(const FileReport& report) override;

  // Clears the progress bar and prints the one-line summary (unless quiet).
  void Finish();
  // 0 when every file converted cleanly, else 1.
  int ExitStatus() const;
  // Files that a password check refused. Like ExitStatus, read once the jobs have ended.
  int WrongPasswords() const;
  // "encrypted 2, decrypted 1, skipped 1 (no name record: 1), failed 0"
  std::string Summary() const;

 private:
  void DrawProgress(bool force);
  void ClearProgress();

  const bool deleteSource_;
  const bool quiet_;
  const bool progressBar_;
  std::mutex lock_;
  std::size_t encrypted_ = 0, decrypted_ = 0, skipped_ = 0, failed_ = 0, stopped_ = 0, kept_ = 0;
  std::size_t unverified_ = 0;  // deciphered where nothing could tell whether the password was right
  std::size_t wrongPasswords_ = 0;
  std::map<FileProblem, std::size_t> skipReasons_, failReasons_, keptReasons_;
  std::size_t filesFound_ = 0, filesDone_ = 0;
  std::uint64_t bytesFound_ = 0, bytesDone_ = 0;
  bool barShown_ = false;
  std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace qerith::cli
