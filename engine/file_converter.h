#pragma once
// Converts files one at a time, in pieces: a file becomes its ".dlx" sibling enciphered with
// RC4 under the password in force, and a ".dlx" file comes back under the name that the name
// log holds for its content. The job-facing side of the conversion: each file is written to a
// work file (engine/work_file_writer.h), the outputs are committed in groups
// (engine/output_group.h), and sources go only by the rules of engine/source_deletion.h. Where it
// pays, a second large file is converted on a helper thread while the job's thread converts the
// next; results are settled on the job's thread in the order the files came.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "common/program_values.h"
#include "engine/age_job.h"
#include "age/crypto_library.h"
#include "engine/check_keys.h"
#include "engine/cipher_stream.h"
#include "engine/file_report.h"
#include "engine/job_ledger.h"
#include "engine/output_group.h"
#include "engine/password_check.h"
#include "engine/shared_ledger.h"
#include "engine/work_file_writer.h"
#include "engine/worker_thread.h"
#include "engine/written_behind.h"
#include "platform/files.h"
#include "text/text.h"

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
    CheckKeys* checkKeys = nullptr;              // the keys of salted checks; the converter's own when none
    JobLedger* ledger = nullptr;                 // the job's work files and deletions, for other jobs
    const ProgramFiles* programFiles = nullptr;  // never converted
    // A ".dlx" file without a name record is restored under its own name without ".dlx",
    // and kept.
    bool restoreWithoutRecord = false;
    // A ".dlx" file whose checks refuse the password is deciphered all the same, and kept.
    bool ignoreCheck = false;
    // Told the size of each piece of a file once it is read, on the thread converting it.
    CipherStream::PieceCounter pieces;
    // Told a file's path once it has been read through (whether or not an output came of it),
    // on the thread converting it, before it is settled.
    std::function<void(const Text& path)> converted;
    // The age format's side: whom "<name>.age" files are for, and what opens them.
    const AgeJobSettings* age = nullptr;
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
  // Encrypts the file into path + ".age" by the job's age settings, its name sealed inside; no
  // name record is made.
  bool EncryptAgeFile(const Text& path, bool deleteSource);
  // Decrypts the ".age" file beside it, under the name sealed inside or else its own name
  // without ".age"; placed only once the whole file authenticated.
  void DecryptAgeFile(const Text& path, bool deleteSource);
  // Finishes the file under way and commits every output written so far; reports each file.
  void Commit();
  // Finishes the file under way and removes the work files of outputs not yet committed; their
  // sources stay as they are.
  void Abandon();
  bool StopRequested() const { return stop_.load(std::memory_order_relaxed); }

 private:
  // One file to convert, and once converted its output or why there is none.
  struct Task {
    bool encrypting = true;
    bool age = false;  // the age format, else ".dlx"
    Text path;
    bool deleteSource = false;
    Text sameAs;                                // decrypting: where the output may already be
    std::optional<platform::PathInfo> checked;  // the file found not to be passed over
    CipherKey key;                              // read from the password slot as the file starts
    bool converted = false;
    WorkFileOutput output;
    NoOutput failure;
    Text digest;                     // of the enciphered side
    PlainHead head;                  // for the password check
    std::optional<Utf8> sealedName;  // decrypting an age file: the name it carries
  };
  static Task NewTask(const Text& path, bool encrypting, bool age, bool deleteSource);

  // Checks the file on the job's thread and converts it there, or on the lane.
  bool Start(Task task);
  // Whether a second file in flight pays for this one: a large file, while the cipher takes one
  // core of several.
  bool LanePays(const platform::PathInfo& info);
  // Converts the task's file with `stream`. Touches nothing of the converter but what is
  // read-only, atomic or locked, so that it may run on the lane.
  void Convert(Task& task, CipherStream& stream);
  // Converts the task's age file, on the job's thread.
  void ConvertAge(Task& task);
  // On the job's thread: the record and check, or the name, then the output joins the group.
  void Settle(Task& task);
  void SettleEncryption(Task& task);
  void SettleDecryption(Task& task);
  void SettleAgeEncryption(Task& task);
  void SettleAgeDecryption(Task& task);
  // What the checks say of the password of the task's content.
  PasswordChecks::Verdict VerifyPassword(const Task& task);
  // The check that an encryption adds. None (an unchecked mark) for an empty content, where its
  // digest was deciphered unverified, or where the digest's checks refuse the password (`refused`): the same bytes
  // then came of another content under another password, and its check would vouch for what a
  // wrong password made of that content.
  CheckRecord CheckToTake(const Task& task, bool& refused);
  void SettleLane();  // waits for the file on the lane, if any, and settles it
  // Whether the source is one that no job converts; reported when so.
  bool PassedOver(const Text& source, const platform::PathInfo& info);
  void Queue(GroupedOutput output);
  void CommitGroup();
  void SettleFinishing();  // waits for the group on the finisher, if any, and reports it
  OutputGroup::Finisher GroupFinisher() { return {store_, ledger_, reliedUpon_}; }
  void Report(const Text& path, const NoOutput& why);

  NameLog& nameLog_;
  NameStore& store_;
  const PasswordSlot& password_;
  const std::atomic<bool>& stop_;
  ReportSink report_;
  Options options_;
  PasswordChecks ownChecks_;  // when the job gives none
  PasswordChecks& checks_;
  std::unique_ptr<age::CryptoLibrary> ownLibrary_;  // when the job gives no keys
  std::unique_ptr<CheckKeys> ownKeys_;
  CheckKeys* checkKeys_ = nullptr;
  SharedLedger ledger_;
  WorkFileWriter writer_;
  std::set<FileObject> reliedUpon_;  // outputs holding the content of sources this job deleted
  OutputGroup group_;                // outputs written, not yet committed
  CipherStream stream_;
  WrittenBehind ageOutputs_;  // age files' outputs, on the job's thread
  // A second file in flight: its thread and stream, made when a file first pays for them.
  std::unique_ptr<WorkerThread> lane_;
  std::unique_ptr<CipherStream> laneStream_;
  std::unique_ptr<Task> laneTask_;  // the file on the lane, until settled
  // The last committed group of large files, finished on a helper while the job goes on.
  std::unique_ptr<WorkerThread> finisher_;
  std::unique_ptr<OutputGroup> finishing_;
};

}  // namespace qerith
