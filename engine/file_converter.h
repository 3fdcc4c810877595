#pragma once
// Converts files one at a time, in pieces: a file becomes its ".dlx" sibling enciphered with
// RC4 under the password in force, and a ".dlx" file comes back under the name that the name
// log holds for its content. Outputs are written to work files and committed in groups: made
// durable, moved to their names without replacing other files, their name records and password
// checks made durable, and only then their sources deleted — each only while the output that
// holds its content is there and no job deletes it. Where it pays, a second large file is
// converted on a helper thread while the job's thread converts the next; results are settled on
// the job's thread in the order the files came.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "common/program_values.h"
#include "text/text.h"
#include "engine/cipher_stream.h"
#include "engine/file_report.h"
#include "engine/job_ledger.h"
#include "engine/password_check.h"
#include "engine/worker_thread.h"
#include "platform/files.h"

namespace qerith {

class NameLog;
class NameStore;
class ProgramFiles;

class FileConverter {
 public:
  using ReportSink = std::function<void(const FileReport&)>;

  // What a job adds to a converter; each may be left out (tests convert without them).
  struct Options {
    std::size_t batchFiles = 1;                  // outputs committed together, at most
    PasswordChecks* checks = nullptr;            // verified on decryption, extended on encryption
    JobLedger* ledger = nullptr;                 // the job's work files and deletions, for other jobs
    const ProgramFiles* programFiles = nullptr;  // never converted
    // A ".dlx" file without a name record is restored under its own name without ".dlx",
    // and kept.
    bool restoreWithoutRecord = false;
    // Told the size of each piece of a file once it is read, on the thread converting it.
    CipherStream::PieceCounter pieces;
  };

  // Up to `batchFiles` outputs are committed together (1 commits each file at once); a group
  // is also committed once it holds 64 MiB or its first output waited a second.
  FileConverter(NameLog& nameLog, NameStore& store, const PasswordSlot& password, const std::atomic<bool>& stop,
                ReportSink report, std::size_t batchFiles = 1);
  FileConverter(NameLog& nameLog, NameStore& store, const PasswordSlot& password, const std::atomic<bool>& stop,
                ReportSink report, Options options);
  ~FileConverter();  // abandons what was not committed
  FileConverter(const FileConverter&) = delete;
  FileConverter& operator=(const FileConverter&) = delete;

  // Encrypts the file into path + ".dlx"; false when it is known at once that no output comes
  // (a large file may still be under way on the helper thread).
  bool EncryptFile(const Text& path, bool deleteSource);
  // Restores the ".dlx" file under its recorded name in its folder.
  void DecryptFile(const Text& path, bool deleteSource);
  // Finishes the file under way and commits every output written so far; reports each file.
  void Commit();
  // Finishes the file under way and removes the work files of outputs not yet committed; their
  // sources stay as they are.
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
    LogName name;       // the name as the log records it, for encryptions
    CheckRecord check;  // the password check, for encryptions
    bool deleteSource = false;
    FileProblem keptBecause = FileProblem::None;  // why the source stays whatever happens
    std::uint64_t bytes = 0;
    std::uint64_t device = 0;  // the file system of the work file
    std::chrono::steady_clock::time_point writtenAt;
    // The file at `target` already held exactly the output, so none was written; it was made
    // durable and was in this state.
    bool matched = false;
    platform::PathInfo matchedState;
    // Why there is no output, reported when the file is settled.
    FileOutcome failedOutcome = FileOutcome::Skipped;
    FileProblem failedProblem = FileProblem::None;
  };
  struct Conversion {
    CipherStream::PlainHead head;
    CipherKey key;  // keys RC4 and the password check
  };
  // One file to convert, and once converted its output or why there is none.
  struct Task {
    bool encrypting = true;
    Text path;
    bool deleteSource = false;
    Text sameAs;                                // decrypting: where the output may already be
    std::optional<platform::PathInfo> checked;  // the file found not to be passed over
    bool converted = false;
    Pending pending;
    Conversion conversion;
  };

  // Checks the file on the job's thread and converts it there, or on the lane.
  bool Start(Task task);
  // Whether a second file in flight pays for this one: a large file, while the cipher takes one
  // core of several.
  bool LanePays(const platform::PathInfo& info);
  // Converts the task's file with `stream`. Touches nothing of the converter but what is
  // read-only, atomic or locked, so that it may run on the lane.
  void Convert(Task& task, CipherStream& stream);
  // Streams `source` through RC4 into a new work file beside `workFileFor`, hashing the
  // enciphered side (the output when encrypting, the input when decrypting). Where the file
  // `sameAs` may already hold the output, the output is compared with it first and written
  // only if it differs. False, with the reason in `pending`, when there is no output.
  bool Convert(CipherStream& stream, const Text& source, const Text& workFileFor, bool hashOutput, Pending& pending,
               Conversion& conversion, const std::optional<platform::PathInfo>& checked, const Text& sameAs);
  // On the job's thread: the record and check, or the name, then the output joins the group.
  void Settle(Task& task);
  void SettleLane();  // waits for the file on the lane, if any, and settles it
  // Whether the source is one that no job converts; reported when so.
  bool PassedOver(const Text& source, const platform::PathInfo& info);
  // A new work file beside `workFileFor`, recorded in the job's ledger before it is made.
  platform::File CreateWorkFile(const Text& workFileFor, Text& path);
  void Discard(Pending& pending);
  void Queue(Pending pending);
  void Report(const Text& path, FileOutcome outcome, FileProblem problem, const Text& output = Text(),
              std::uint64_t bytes = 0);
  // A committed group: its outputs placed, its records, checks and deletions still to be done.
  struct Group {
    std::vector<Pending> batch;
    std::vector<Text> placed;  // empty where an output could not be placed
    std::vector<platform::PathInfo> placedState;
    std::vector<bool> nameComesBack;  // the log gives an encryption's name back whole
    bool namesDurable = true;
    std::vector<FileProblem> problems;  // why a source stays, once finished
  };
  void CommitGroup();
  // Under the name store's lock: the group's records and checks, then its sources' deletions.
  // Touches nothing of the converter but the store, the locked ledger and what only it uses,
  // so that it may run on the finisher.
  void FinishGroup(Group& group);
  void ReportGroup(const Group& group);
  void SettleFinishing();  // waits for the group on the finisher, if any, and reports it
  // Whether `names` gives the encrypted file's name back whole for the output where it was placed.
  static bool NameComesBack(const Pending& pending, const Text& placed, const NameLog& names);
  // Deletes the source of a committed output when every rule allows it; the problem that kept
  // it otherwise. Runs under the name store's lock; `reliedUpon` holds what running jobs rely on,
  // `logAsItStands` gives the log on disk (read once, when first needed).
  FileProblem DeleteSource(const Pending& pending, const Text& placed, const platform::PathInfo& placedState,
                           bool recordsSaved, bool nameComesBack, std::set<FileObject>& reliedUpon,
                           const std::function<const NameLog&()>& logAsItStands);

  NameLog& nameLog_;
  NameStore& store_;
  const PasswordSlot& password_;
  const std::atomic<bool>& stop_;
  ReportSink report_;
  Options options_;
  PasswordChecks ownChecks_;  // when the job gives none
  PasswordChecks& checks_;
  std::set<FileObject> reliedUpon_;  // outputs holding the content of sources this job deleted
  std::vector<Pending> pending_;
  std::uint64_t pendingBytes_ = 0;
  CipherStream stream_;
  // A second file in flight: its thread and stream, made when a file first pays for them.
  std::unique_ptr<WorkerThread> lane_;
  std::unique_ptr<CipherStream> laneStream_;
  std::unique_ptr<Task> laneTask_;  // the file on the lane, until settled
  std::mutex ledgerLock_;           // the job's ledger is written from several threads
  // The last committed group of large files, finished on a helper while the job goes on.
  std::unique_ptr<WorkerThread> finisher_;
  std::unique_ptr<Group> finishing_;
  std::atomic<std::int64_t> clockWaitLeft_;  // milliseconds the job may still wait for clocks to move
};

}  // namespace qerith
