#pragma once
// Converts files one at a time, in pieces: a file becomes its ".dlx" sibling enciphered with
// RC4 under the password in force, and a ".dlx" file comes back under the name that the name
// log holds for its content. Outputs are written to work files and committed in groups: made
// durable, moved to their names without replacing other files, their name records and password
// checks made durable, and only then their sources deleted — each only while the output that
// holds its content is there and no job deletes it.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "common/program_values.h"
#include "common/text.h"
#include "engine/cipher_stream.h"
#include "engine/file_report.h"
#include "engine/job_ledger.h"
#include "engine/password_check.h"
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
    std::size_t batchFiles = 1;  // outputs committed together, at most
    PasswordChecks* checks = nullptr;             // verified on decryption, extended on encryption
    JobLedger* ledger = nullptr;                  // the job's work files and deletions, for other jobs
    const ProgramFiles* programFiles = nullptr;  // never converted
    // A ".dlx" file without a name record is restored under its own name without ".dlx",
    // and kept.
    bool restoreWithoutRecord = false;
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

  // Encrypts the file into path + ".dlx"; true when the output was written.
  bool EncryptFile(const Text& path, bool deleteSource);
  // Restores the ".dlx" file under its recorded name in its folder.
  void DecryptFile(const Text& path, bool deleteSource);
  // Commits every output written so far; reports each file.
  void Commit();
  // Removes the work files of outputs not yet committed; their sources stay as they are.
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
    CheckRecord check;  // the password check, for encryptions
    bool deleteSource = false;
    FileProblem keptBecause = FileProblem::None;  // why the source stays whatever happens
    std::uint64_t bytes = 0;
    std::uint64_t device = 0;  // the file system of the work file
    std::chrono::steady_clock::time_point writtenAt;
  };
  struct Conversion {
    CipherStream::PlainHead head;
    std::shared_ptr<const Text> password;
  };

  // Streams `source` through RC4 into a new work file beside `workFileFor`, hashing the
  // enciphered side (the output when encrypting, the input when decrypting).
  bool Convert(const Text& source, const Text& workFileFor, bool hashOutput, Pending& pending,
               Conversion& conversion);
  // Whether the source is one that no job converts; reported when so.
  bool PassedOver(const Text& source, const platform::PathInfo& info);
  // A new work file beside `workFileFor`, recorded in the job's ledger before it is made.
  platform::File CreateWorkFile(const Text& workFileFor, Text& path);
  void Discard(Pending& pending);
  void Queue(Pending pending);
  void Report(const Text& path, FileOutcome outcome, FileProblem problem, const Text& output = Text(),
              std::uint64_t bytes = 0);
  // Deletes the source of a committed output when every rule allows it; the problem that kept
  // it otherwise. Runs under the name store's lock; `reliedUpon` holds what running jobs rely on,
  // `logAsItStands` gives the log on disk (read once, when first needed).
  FileProblem DeleteSource(const Pending& pending, const Text& placed, const platform::PathInfo& placedState,
                           bool recordsSaved, std::set<FileObject>& reliedUpon,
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
  std::chrono::milliseconds clockWaitLeft_;  // what the job may still wait for clocks to move
};

}  // namespace qerith
