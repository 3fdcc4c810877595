/*
 * Tallies the outcome of each file reported by the jobs, and shows them as error lines, a progress
 * bar and a closing summary. The job callbacks and Finish take the lock; the two progress methods
 * and Summary do not, so the former rely on their callers holding it. The bar and the problems go
 * to standard error and the summary to standard output, which keeps the latter clean for a pipe.
 */
#include "app/cli/cli_front_end.h"

#include <cstdio>

#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/system_error.h"
#include "platform/terminal.h"

namespace qerith::cli {
namespace {

// Lists the counts in the map's key order, as in " (phrase: 1, other phrase: 2)". An empty map
// gives an empty string, so the summary can append it unconditionally.
std::string Reasons(const std::map<FileProblem, std::size_t>& reasons) {
  if (reasons.empty()) return std::string();
  std::string out = " (";
  bool first = true;
  for (const auto& [problem, count] : reasons) {
    if (!first) out += ", ";
    first = false;
    out += std::string(ProblemPhrase(problem)) + ": " + std::to_string(count);
  }
  return out + ")";
}

// The problem's phrase, and the system's reason where it refused: "unreadable (Permission denied)".
std::string Phrase(const FileReport& report) {
  std::string phrase(ProblemPhrase(report.problem));
  if (report.error) {
    phrase +=
        " (" + std::string(Utf8Bytes(platform::Utf8FromSystemText(platform::SystemErrorText(report.error)))) + ")";
  }
  return phrase;
}

// One decimal in units of 1024 * 1024 bytes: 1572864 gives "1.5".
std::string Mebibytes(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

}  // namespace

CliFrontEnd::CliFrontEnd(bool deleteSource, bool quiet, bool progressBar)
    : deleteSource_(deleteSource), quiet_(quiet), progressBar_(progressBar && !quiet) {}

// The title is the window's display of a job's state; a terminal shows the progress bar instead.
void CliFrontEnd::SetTitle(const Utf8& title) { (void)title; }

void CliFrontEnd::ShowBusyMessage() {}

void CliFrontEnd::OnFolderListed(const std::vector<Text>& files) {
  std::lock_guard<std::mutex> guard(lock_);
  filesFound_ += files.size();
  if (progressBar_) {
    for (const Text& file : files) {
      // Sizes are looked up only for the bar, the sole user of bytesFound_. A file that cannot be
      // queried still counts in filesFound_ but adds no bytes.
      if (auto info = platform::QueryPath(file)) bytesFound_ += info->size;
    }
    DrawProgress(true);
  }
}

void CliFrontEnd::OnFileDone(const FileReport& report) {
  std::lock_guard<std::mutex> guard(lock_);
  ++filesDone_;
  bytesDone_ += report.bytes;
  switch (report.outcome) {
    case FileOutcome::Encrypted:
      ++encrypted_;
      break;
    case FileOutcome::Decrypted:
      ++decrypted_;
      break;
    case FileOutcome::Skipped:
      ++skipped_;
      ++skipReasons_[report.problem];
      break;
    case FileOutcome::Failed:
      ++failed_;
      ++failReasons_[report.problem];
      // A subset of failed_, not a separate outcome: such a file is in both counts.
      if (report.problem == FileProblem::WrongPassword) ++wrongPasswords_;
      break;
    case FileOutcome::Stopped:
      ++stopped_;
      break;
  }
  // A converted file can still carry a problem. It then counts twice, say as decrypted and as
  // unverified, and the second count turns the exit status to 1.
  const bool converted = report.outcome == FileOutcome::Encrypted || report.outcome == FileOutcome::Decrypted;
  if (converted && report.problem == FileProblem::PasswordNotVerified) {
    ++unverified_;
  } else if (converted && report.problem != FileProblem::None) {
    ++kept_;
    ++keptReasons_[report.problem];
  }
  if (!quiet_ && report.problem != FileProblem::None) {
    // Without this the message would run on from the bar on the same line. The redraw below may be
    // held back by the time limit, so the bar can stay away until a later file.
    ClearProgress();
    platform::WriteStandardText(
        platform::StandardStream::Error,
        u8"qerith-cli: " + platform::Utf8FromSystemText(report.path) + u8": " + Utf8FromBytes(Phrase(report)) + u8"\n");
  }
  if (progressBar_) DrawProgress(false);
}

void CliFrontEnd::DrawProgress(bool force) {
  auto now = std::chrono::steady_clock::now();
  if (!force && now - lastDraw_ < std::chrono::milliseconds(100)) return;
  lastDraw_ = now;
  const int columns = platform::TerminalColumns();
  std::string counts = " " + std::to_string(filesDone_) + "/" + std::to_string(filesFound_) + " files, " +
                       Mebibytes(bytesDone_) + "/" + Mebibytes(bytesFound_) + " MiB";
  // The 3 covers the two brackets and a free column. With 25 characters of counts, 60 columns give
  // 60 - 25 - 3 = 32; 80 columns give 52, cut to 40; 30 columns give 2, raised to 10.
  int width = std::max(10, std::min(40, columns - static_cast<int>(counts.size()) - 3));
  double share = bytesFound_ > 0   ? static_cast<double>(bytesDone_) / static_cast<double>(bytesFound_)
                 : filesFound_ > 0 ? static_cast<double>(filesDone_) / static_cast<double>(filesFound_)
                                   : 0.0;
  // Done bytes can exceed found bytes, since sizes that could not be queried were not added.
  // Without the cap, width - filled would go negative and become a huge string length.
  if (share > 1.0) share = 1.0;
  int filled = static_cast<int>(share * width);
  std::string bar = "\r[" + std::string(static_cast<std::size_t>(filled), '#') +
                    std::string(static_cast<std::size_t>(width - filled), '-') + "]" + counts;
  platform::WriteStandardText(platform::StandardStream::Error, Utf8FromBytes(bar));
  barShown_ = true;
}

void CliFrontEnd::ClearProgress() {
  if (!barShown_) return;
  platform::WriteStandardText(platform::StandardStream::Error, u8"\r\033[K");
  barShown_ = false;
}

void CliFrontEnd::Finish() {
  std::lock_guard<std::mutex> guard(lock_);
  ClearProgress();
  if (!quiet_) platform::WriteStandardText(platform::StandardStream::Output, Utf8FromBytes(Summary() + "\n"));
}

std::string CliFrontEnd::Summary() const {
  std::string out = "encrypted " + std::to_string(encrypted_) + ", decrypted " + std::to_string(decrypted_) +
                    ", skipped " + std::to_string(skipped_) + Reasons(skipReasons_) + ", failed " +
                    std::to_string(failed_) + Reasons(failReasons_);
  if (kept_ > 0) out += ", sources kept " + std::to_string(kept_) + Reasons(keptReasons_);
  if (unverified_ > 0) out += ", password not verified " + std::to_string(unverified_);
  if (stopped_ > 0) out += ", stopped " + std::to_string(stopped_);
  return out;
}

int CliFrontEnd::WrongPasswords() const { return static_cast<int>(wrongPasswords_); }

// A run without files gives 0. Kept and unverified files count here although they were converted.
int CliFrontEnd::ExitStatus() const { return skipped_ + failed_ + kept_ + unverified_ + stopped_ > 0 ? 1 : 0; }

}  // namespace qerith::cli
