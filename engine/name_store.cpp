#include "engine/name_store.h"

#include <algorithm>
#include <set>

#include "common/md5.h"
#include "common/whole_file.h"
#include "common/durable_files.h"
#include "engine/framed_entries.h"
#include "engine/name_log_codec.h"
#include "common/path_parts.h"
#include "platform/file_lock.h"
#include "platform/files.h"

namespace qerith {
namespace {

constexpr char kBaseKind = 'B';
constexpr char kRecordKind = 'R';
// The longest payload of each kind: a digest's 32 digits (or none); a record of a name of 255
// characters of up to 4 bytes each in the log's code page, with its digest and marks (about
// 1 KiB); a check or a mark (a digest, a check value and a salt, under 100 bytes), with room to
// grow.
constexpr FrameKind kBaseFrame{kBaseKind, 64};
constexpr FrameKind kRecordFrame{kRecordKind, 4 << 10};
constexpr std::uint32_t kLongestCheck = 1 << 10;
constexpr FrameKind kUnsaltedFrame{static_cast<char>(CheckKind::Unsalted), kLongestCheck};
constexpr FrameKind kSaltedFrame{static_cast<char>(CheckKind::Salted), kLongestCheck};
constexpr FrameKind kUncheckedFrame{static_cast<char>(CheckKind::Unchecked), kLongestCheck};
constexpr std::string_view kUnreadableSuffix = ".unreadable";

Text FileDigest(const Text& path) {
  if (platform::KindOfPath(path) != platform::PathKind::File) return Text();
  return DigestText(ReadWholeFile(path));
}

// `checks` followed by those of `more` that it lacks, in order.
void AddMissing(std::vector<CheckRecord>& checks, const std::vector<CheckRecord>& more) {
  std::set<Text> known;
  for (const CheckRecord& c : checks) known.insert(CheckRecordPayload(c));
  for (const CheckRecord& c : more) {
    if (known.insert(CheckRecordPayload(c)).second) checks.push_back(c);
  }
}

}  // namespace

Text JournalBaseEntry(const Text& logFileDigest) { return FramedEntry(kBaseKind, logFileDigest); }

Text JournalRecordEntry(const Text& record) { return FramedEntry(kRecordKind, record); }

Text JournalCheckEntry(const CheckRecord& check) {
  return FramedEntry(static_cast<char>(check.kind), CheckRecordPayload(check));
}

JournalContent ParseJournal(const Text& journal) {
  JournalContent content;
  for (ParsedEntry& entry :
       ParseFramedEntries(journal, {kBaseFrame, kRecordFrame, kUnsaltedFrame, kSaltedFrame, kUncheckedFrame})) {
    if (entry.kind == kBaseKind) {
      if (!content.hasBase) {
        content.hasBase = true;
        content.baseDigest = std::move(entry.payload);
      }
    } else if (entry.kind == kRecordKind) {
      content.records.push_back(std::move(entry.payload));
    } else if (auto check = ParseCheckRecordPayload(static_cast<CheckKind>(entry.kind), entry.payload)) {
      content.checks.push_back(*check);
    }
  }
  return content;
}

Text EncodeChecks(const std::vector<CheckRecord>& checks) {
  Text file;
  for (const CheckRecord& check : checks) file += JournalCheckEntry(check);
  return file;
}

std::vector<CheckRecord> DecodeChecks(const Text& file) {
  std::vector<CheckRecord> checks;
  for (const ParsedEntry& entry : ParseFramedEntries(file, {kUnsaltedFrame, kSaltedFrame, kUncheckedFrame})) {
    if (auto check = ParseCheckRecordPayload(static_cast<CheckKind>(entry.kind), entry.payload)) {
      checks.push_back(*check);
    }
  }
  return checks;
}

NameStore::NameStore(Text logFilePath) : logFilePath_(std::move(logFilePath)) {}

Text NameStore::JournalPath() const { return logFilePath_ + ".journal"; }

Text NameStore::LockPath() const { return logFilePath_ + ".lock"; }

Text NameStore::ChecksPath() const { return logFilePath_ + ".checks"; }

bool NameStore::IsMovedAsideName(const Text& logFileName, const Text& name) {
  const Text aside = logFileName + Text(kUnreadableSuffix);
  if (name == aside) return true;
  if (name.size() < aside.size() + 4 || name.compare(0, aside.size() + 2, aside + " (") != 0 || name.back() != ')') {
    return false;
  }
  const std::string_view number = std::string_view(name).substr(aside.size() + 2, name.size() - aside.size() - 3);
  return !number.empty() && number.front() != '0' &&
         std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<Text> NameStore::FilePaths() const { return {logFilePath_, JournalPath(), LockPath(), ChecksPath()}; }

Text NameStore::Open(PasswordChecks* checks) {
  platform::FileLock lock(LockPath());
  openedLog_.clear();
  openedChecks_.clear();
  Text text;
  std::vector<CheckRecord> found;
  // Without the lock nothing is written; either way the job sees every record on disk.
  ReadAndFold(&text, &found, lock.Held());
  openedLog_ = text;
  openedChecks_ = found;
  if (checks != nullptr) {
    for (const CheckRecord& check : found) checks->Add(check);
  }
  return text;
}

bool NameStore::Append(const std::vector<Text>& records, const std::vector<CheckRecord>& checks,
                       const std::function<void(bool saved)>& thenLocked) {
  platform::FileLock lock(LockPath());
  auto append = [&]() -> bool {
    if (records.empty() && checks.empty()) return true;
    if (!lock.Held()) return false;
    const Text journalPath = JournalPath();
    platform::File journal = platform::File::OpenForAppending(journalPath);
    if (!journal.IsOpen()) return false;
    auto info = journal.Info();
    if (!info) return false;
    Text entries;
    const bool fresh = info->size == 0;
    if (fresh) entries += JournalBaseEntry(FileDigest(logFilePath_));
    for (const Text& record : records) entries += JournalRecordEntry(record);
    for (const CheckRecord& check : checks) entries += JournalCheckEntry(check);
    bool ok = journal.WriteAll(entries.data(), entries.size()) && journal.Flush();
    if (!ok) {
      // Leave no torn entry behind for later appends to follow; where even that fails, readers
      // step over the torn bytes.
      static_cast<void>(journal.Truncate(info->size));
      static_cast<void>(journal.Flush());
    }
    ok = journal.Close() && ok;
    if (ok && fresh) ok = platform::FlushFolder(FolderOfPath(journalPath));
    return ok;
  };
  const bool saved = append();
  if (thenLocked) thenLocked(saved);
  return saved;
}

bool NameStore::Fold() {
  platform::FileLock lock(LockPath());
  if (!lock.Held()) return false;
  Text ignored;
  std::vector<CheckRecord> ignoredChecks;
  return ReadAndFold(&ignored, &ignoredChecks, true);
}

Text NameStore::LogAsItStands() {
  Text text;
  std::vector<CheckRecord> ignored;
  ReadAndFold(&text, &ignored, false);
  return text;
}

void NameStore::RunLocked(const std::function<void(bool held)>& action) {
  platform::FileLock lock(LockPath());
  action(lock.Held());
}

bool NameStore::DeleteLog() {
  // Under the lock that jobs take, so that the files are not replaced half-way through a fold.
  platform::FileLock lock(LockPath());
  platform::DeleteFile(ChecksPath());
  return platform::DeleteFile(logFilePath_);
}

bool NameStore::ReadAndFold(Text* logText, std::vector<CheckRecord>* checks, bool mayWrite) {
  const bool fileExists = platform::KindOfPath(logFilePath_) != platform::PathKind::Missing;
  const std::optional<Bytes> fileRead = ReadWholeFileChecked(logFilePath_);
  const Bytes fileBytes = fileRead.value_or(Bytes());
  const Text fileText = BytesToText(fileBytes);
  std::optional<Text> decoded = TryDecodeNameLog(fileText);
  const bool haveLog = fileExists && decoded.has_value();
  const Text onDisk = haveLog ? *decoded : Text();
  // The log only ever grows at its end; when it no longer begins with what this store read at
  // its start, it was deleted or replaced meanwhile, and those records come first again.
  const bool keepsOpened = onDisk.compare(0, openedLog_.size(), openedLog_) == 0;
  const Text base = keepsOpened ? onDisk : openedLog_ + onDisk;

  const Text journalPath = JournalPath();
  const bool journalExists = platform::KindOfPath(journalPath) != platform::PathKind::Missing;
  const std::optional<Bytes> journalRead = ReadWholeFileChecked(journalPath, kJournalSizeLimit);
  const Bytes journalBytes = journalRead.value_or(Bytes());
  const Text journalText(journalBytes.begin(), journalBytes.end());
  JournalContent journal = ParseJournal(journalText);
  Text pending;
  for (const Text& record : journal.records) pending += record;

  // The journal may have been folded already by a run that stopped before removing it: then
  // the log changed since the journal began and ends with exactly these records.
  const Text currentDigest = fileExists ? DigestText(fileBytes) : Text();
  const bool folded = !pending.empty() && journal.hasBase && haveLog && currentDigest != journal.baseDigest &&
                      EndsWith(onDisk, pending);
  const Text merged = folded ? base : base + pending;
  *logText = merged;

  const Text checksPath = ChecksPath();
  const bool checksExist = platform::KindOfPath(checksPath) != platform::PathKind::Missing;
  const std::optional<Bytes> checksRead = ReadWholeFileChecked(checksPath, kChecksFileSizeLimit);
  const Bytes checksBytes = checksRead.value_or(Bytes());
  const std::vector<CheckRecord> checksOnDisk = DecodeChecks(Text(checksBytes.begin(), checksBytes.end()));
  std::vector<CheckRecord> mergedChecks;
  AddMissing(mergedChecks, checksOnDisk);
  const std::size_t distinctOnDisk = mergedChecks.size();
  AddMissing(mergedChecks, openedChecks_);
  AddMissing(mergedChecks, journal.checks);
  *checks = mergedChecks;
  if (!mayWrite) return false;

  // A file that exists but cannot be read is left exactly as it is.
  if ((fileExists && !fileRead) || (journalExists && !journalRead) || (checksExist && !checksRead)) return false;

  if (fileExists && !haveLog && !fileBytes.empty()) {
    // Not ours, or damaged: keep it beside the log under a new name, never overwrite it.
    bool movedAside = false;
    for (int n = 1; n <= 10000 && !movedAside; ++n) {
      Text candidate = logFilePath_ + Text(kUnreadableSuffix) + (n == 1 ? Text() : " (" + std::to_string(n) + ")");
      movedAside = platform::RenameNoReplace(logFilePath_, candidate);
    }
    if (!movedAside) return false;
    static_cast<void>(platform::FlushFolder(FolderOfPath(logFilePath_)));  // whole under either name
  }

  // Checks first: a stop between the two writes leaves the journal, and a second fold adds no
  // check twice.
  const bool checksChanged = mergedChecks.size() != distinctOnDisk || distinctOnDisk != checksOnDisk.size() ||
                             (checksExist && checksOnDisk.empty() && !checksBytes.empty());
  if (checksChanged && !WriteFileAtomically(checksPath, EncodeChecks(mergedChecks))) return false;
  const bool needsWrite = !haveLog || (!pending.empty() && !folded) || !keepsOpened;
  if (needsWrite && !WriteFileAtomically(logFilePath_, EncodeNameLog(merged))) return false;
  if (journalExists) {
    platform::DeleteFile(journalPath);
    static_cast<void>(platform::FlushFolder(FolderOfPath(journalPath)));  // if it comes back, it is known as folded
  }
  return true;
}

}  // namespace qerith
