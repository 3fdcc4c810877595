#pragma once
// The name log on disk, shared by every process of the user: the log file, the password checks
// beside it, an append-only journal that makes each record and check durable before the source
// it names is deleted, and a lock file that orders the processes. Jobs read the log through
// Open, make records durable through Append, and fold the journal into the files through Fold.
#include <cstdint>
#include <functional>
#include <vector>

#include "text/text.h"
#include "engine/password_check.h"

namespace qerith {

// The largest checks file and journal that the store reads: far more than any the program
// writes (a check is about 80 bytes, so the checks of some 3 million files; a journal holds the
// records and checks of one job, about 200 bytes a file, so a job of some 5 million files).
// A larger one is not read and is left as it is, as one that cannot be read.
inline constexpr std::uint64_t kChecksFileSizeLimit = std::uint64_t{256} << 20;
inline constexpr std::uint64_t kJournalSizeLimit = std::uint64_t{1} << 30;

class NameStore {
 public:
  explicit NameStore(Text logFilePath);

  // Folds what the journal holds into the files and returns the log's text; the checks go to
  // `checks` when given. A log file that is not ours is first moved aside under a free name
  // beside it, never overwritten. What it returns is never lost by this store's later folds,
  // even when the log file vanishes or is replaced meanwhile.
  Text Open(PasswordChecks* checks = nullptr);
  // Appends the records and checks to the journal and makes them durable; false when they are
  // not on disk. `thenLocked`, when given, runs afterwards under the same lock, told whether
  // they are on disk, so that what it does (deleting the sources they name) is ordered with the
  // jobs of other processes.
  bool Append(const std::vector<Text>& records, const std::vector<CheckRecord>& checks = {},
              const std::function<void(bool saved)>& thenLocked = {});
  // Folds the journal into the log file and the checks file, merging with the files as they
  // stand now, so that what other processes added is kept. False when a file could not be
  // written (the journal then keeps the records for the next job).
  bool Fold();
  // The log's text with every record on disk, in the order in which the next job reads them:
  // what other processes added since Open included. Writes nothing; call under the lock (from
  // Append's `thenLocked`), so that no record comes before these ones later.
  Text LogAsItStands();
  // Deletes the log file and its checks, under the lock; true when the log file was deleted. The
  // journal stays: it holds the records of jobs still running, or of runs that stopped before
  // folding them, whose sources may be gone already.
  bool DeleteLog();
  // Runs `action` under the store's lock, with whether the lock is held (it is not when the
  // lock file cannot be made). Never called from within another action or Append's `thenLocked`.
  void RunLocked(const std::function<void(bool held)>& action);

  const Text& logFilePath() const { return logFilePath_; }
  Text JournalPath() const;
  Text LockPath() const;
  Text ChecksPath() const;
  // The files above. Every file that the store keeps lies in the log's folder, and its name
  // begins with the log file's name.
  std::vector<Text> FilePaths() const;
  // Whether a file named `name` beside the log file named `logFileName` is a log that was not
  // ours, moved aside: the log's name and ".unreadable", then " (2)", " (3)" ... when taken.
  static bool IsMovedAsideName(const Text& logFileName, const Text& name);

 private:
  // Sets `logText` to the log with the journal's records and `checks` to the checks; when
  // `mayWrite` (the lock is held), also writes both files and removes the journal. True when
  // the files are up to date.
  bool ReadAndFold(Text* logText, std::vector<CheckRecord>* checks, bool mayWrite);

  Text logFilePath_;
  Text openedLog_;                         // what Open returned
  std::vector<CheckRecord> openedChecks_;  // and the checks it read
};

// The journal's entries: a base entry naming the log file's state when the journal was
// started, then one entry per record or check. Exposed for tests of torn and damaged journals.
struct JournalContent {
  bool hasBase = false;
  Text baseDigest;  // digest of the log file's bytes then; empty when there was no file
  std::vector<Text> records;
  std::vector<CheckRecord> checks;
};
Text JournalBaseEntry(const Text& logFileDigest);
Text JournalRecordEntry(const Text& record);
Text JournalCheckEntry(const CheckRecord& check);
// Reads every intact entry, stepping over torn or damaged bytes.
JournalContent ParseJournal(const Text& journal);

// The checks file: one entry per check or mark, in the journal's framing, the entry's kind being
// the record's kind. Readers step over kinds that they do not know, as they do over damaged
// entries: a reader older than salted checks sees none of them, and so refuses no password.
Text EncodeChecks(const std::vector<CheckRecord>& checks);
std::vector<CheckRecord> DecodeChecks(const Text& file);

}  // namespace qerith
