#pragma once
// The name log on disk, shared by every process of the user: the log file, an append-only
// journal beside it that makes each record durable before the source it names is deleted, and
// a lock file that orders the processes. Jobs read the log through Open, make records durable
// through Append, and fold the journal into the log file through Fold.
#include <vector>

#include "common/text.h"

namespace qerith {

class NameStore {
 public:
  explicit NameStore(Text logFilePath);

  // Folds what the journal holds into the log file and returns the log's text. A log file that
  // is not ours is first moved aside under a free name beside it, never overwritten.
  Text Open();
  // Appends the records to the journal and makes them durable; false when they are not on disk.
  bool Append(const std::vector<Text>& records);
  // Folds the journal into the log file, merging with the file as it stands now, so that
  // records that other processes added are kept. False when the log file could not be written
  // (the journal then keeps the records for the next job).
  bool Fold();

  const Text& logFilePath() const { return logFilePath_; }
  Text JournalPath() const;
  Text LockPath() const;

 private:
  // Sets `logText` to the log with the journal's records; when `mayWrite` (the lock is held),
  // also writes that log and removes the journal. True when the log file is up to date.
  bool ReadAndFold(Text* logText, bool mayWrite);

  Text logFilePath_;
};

// The journal's entries: a base entry naming the log file's state when the journal was
// started, then one entry per record. Exposed for tests of torn and damaged journals.
struct JournalContent {
  bool hasBase = false;
  Text baseDigest;  // digest of the log file's bytes then; empty when there was no file
  std::vector<Text> records;
};
Text JournalBaseEntry(const Text& logFileDigest);
Text JournalRecordEntry(const Text& record);
// Reads every intact entry, stepping over torn or damaged bytes.
JournalContent ParseJournal(const Text& journal);

}  // namespace qerith
