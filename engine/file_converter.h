#pragma once
// Converts files one at a time, in pieces: a file becomes its ".dlx" sibling enciphered with
// RC4 under the password in force, and a ".dlx" file comes back under the name that the name
// log holds for its content. Outputs are written to work files and committed in groups: made
// durable, moved to their names without replacing other files, their name records made
// durable, and only then their sources deleted. Where it pays, a second file is converted on a
// helper thread while the job's thread converts the next; results are settled on the job's
// thread in the order the files came.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "common/program_values.h"
#include "common/text.h"
#include "engine/cipher_stream.h"
#include "engine/file_report.h"
#include "engine/worker_thread.h"
#include "platform/files.h"

namespace qerith {

class NameLog;
class NameStore;

class FileConverter {
 public:
  using ReportSink = std::function<void(const FileReport&)>;

  // Up to `batchFiles` outputs are committed together (1 commits each file at once); a group
  // is also committed once it holds 64 MiB or its first output waited a second.
  FileConverter(NameLog& nameLog, NameStore& store, const PasswordSlot& password, const std::atomic<bool>& stop,
                ReportSink report, std::size_t batchFiles = 1);
  ~FileConverter();  // abandons what was not committed
  FileConverter(const FileConverter&) = delete;
  FileConverter& operator=(const FileConverter&) = delete;

  // Encrypts the file into path + ".dlx".
  void EncryptFile(const Text& path, bool deleteSource);
  // Restores the ".dlx" file under its recorded name in its folder.
  void DecryptFile(const Text& path, bool deleteSource);
  // Finishes the files under way and commits every output written so far; reports each file.
  void Commit();
  // Finishes the files under way and removes the work files of outputs not yet committed;
  // their sources stay as they are.
  void Abandon();
  bool StopRequested() const { return stop_.load(std::memory_order_relaxed); }

 private:
  struct Pending {
    bool encrypting = true;
    Text source;
    platform::PathInfo sourceState;
    Text temporary;
    platform::File output;
    Text target;
    Text digest;
    Text name;  // the recorded name, for encryptions
    bool deleteSource = false;
    std::uint64_t bytes = 0;
    std::uint64_t device = 0;  // the file system of the work file
    std::chrono::steady_clock::time_point writtenAt;
    // The file at `target` already held exactly the output, so none was written; it was made
    // durable and was in this state.
    bool matched = false;
    platform::PathInfo matchedState;
    // Why the file was not converted, reported when it is settled.
    FileOutcome failedOutcome = FileOutcome::Skipped;
    FileProblem failedProblem = FileProblem::None;
  };
  // One file to convert, and once converted its output or why there is none.
  struct Task {
    bool encrypting = true;
    Text path;
    bool deleteSource = false;
    Text sameAs;  // decrypting: where the output may already be
    bool converted = false;
    Pending pending;
  };

  void Start(Task task);
  // Converts the task's file with `stream`; touches nothing else of the converter but atomics,
  // so that it may run on a lane.
  void Convert(Task& task, CipherStream& stream);
  // Streams `source` through RC4 into a new work file beside `workFileFor`, hashing the
  // enciphered side (the output when encrypting, the input when decrypting). Where the file
  // `sameAs` may already hold the output, the output is compared with it first and written
  // only if it differs. False, with the reason in `pending`, when there is no output.
  bool Convert(CipherStream& stream, const Text& source, const Text& workFileFor, bool hashOutput,
               Pending& pending, const Text& sameAs = Text());
  // On the job's thread: the name record or the name, then the output joins the group.
  void Settle(Task& task);
  void SettleLane();  // waits for the file on the lane, if any, and settles it
  bool LanePays(const Text& path);
  void Queue(Pending pending);
  void CommitGroup();
  void Report(const Text& path, FileOutcome outcome, FileProblem problem, const Text& output = Text(),
              std::uint64_t bytes = 0);
  // Whether the name log lets the source go: an encryption's record must be saved and must give
  // the name back whole.
  bool RecordAllowsDeletion(const Pending& pending, bool recordsSaved, FileProblem& problem) const;
  struct Deletion;
  // Deletes each source of the group that may go, as it was read, once `due` has passed; calls
  // `done` after each file when given (on the job's thread only).
  void DeleteSources(std::chrono::steady_clock::time_point due, const std::function<void(const Deletion&)>& done);
  void SettleDeletions();  // waits for the group's deletions on the helper and reports the group

  NameLog& nameLog_;
  NameStore& store_;
  const PasswordSlot& password_;
  const std::atomic<bool>& stop_;
  ReportSink report_;
  std::size_t batchFiles_;
  std::vector<Pending> pending_;
  std::uint64_t pendingBytes_ = 0;
  CipherStream stream_;
  // A second file in flight: its thread and stream, made when a file first pays for them.
  std::unique_ptr<WorkerThread> lane_;
  std::unique_ptr<CipherStream> laneStream_;
  std::unique_ptr<Task> laneTask_;  // the file on the lane, until settled
  // A committed group's sources, deleted on a helper, and what to report for each.
  struct Deletion {
    Text source;
    platform::PathInfo sourceState;
    bool remove = false;
    FileOutcome outcome = FileOutcome::Encrypted;
    FileProblem problem = FileProblem::None;
    Text output;
    std::uint64_t bytes = 0;
  };
  std::unique_ptr<WorkerThread> deleter_;
  std::vector<Deletion> deletions_;  // the deleter's while it works
  std::atomic<std::int64_t> clockWaitLeft_;  // milliseconds the job may still wait for clocks to move
};

}  // namespace qerith
