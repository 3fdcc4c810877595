#include "engine/name_store.h"

#include <cstring>

#include "common/md5.h"
#include "common/whole_file.h"
#include "engine/durable_files.h"
#include "engine/name_log_codec.h"
#include "engine/path_parts.h"
#include "platform/file_lock.h"
#include "platform/files.h"

namespace qerith {
namespace {

// Entry: "QJ", a kind byte, the payload's length (4 bytes, little-endian), the first 4 bytes
// of the MD5 of kind, length and payload, then the payload XORed with the log's mask.
constexpr char kEntryMagic[2] = {'Q', 'J'};
constexpr char kBaseKind = 'B';
constexpr char kRecordKind = 'R';
constexpr std::size_t kEntryHeader = 11;
constexpr std::string_view kUnreadableSuffix = ".unreadable";

std::uint32_t EntryCheck(char kind, std::uint32_t length, const char* payload) {
  Md5 md5;
  char head[5] = {kind, static_cast<char>(length), static_cast<char>(length >> 8), static_cast<char>(length >> 16),
                  static_cast<char>(length >> 24)};
  md5.Update(head, sizeof head);
  md5.Update(payload, length);
  Md5::Digest digest = md5.Final();
  return std::uint32_t(digest[0]) | std::uint32_t(digest[1]) << 8 | std::uint32_t(digest[2]) << 16 |
         std::uint32_t(digest[3]) << 24;
}

Text Entry(char kind, const Text& payload) {
  auto length = static_cast<std::uint32_t>(payload.size());
  std::uint32_t check = EntryCheck(kind, length, payload.data());
  Text entry;
  entry.reserve(kEntryHeader + payload.size());
  entry.append(kEntryMagic, 2);
  entry += kind;
  for (int n = 0; n < 4; ++n) entry += static_cast<char>(length >> (8 * n));
  for (int n = 0; n < 4; ++n) entry += static_cast<char>(check >> (8 * n));
  for (char c : payload) entry += static_cast<char>(c ^ kLogMask);
  return entry;
}

std::uint32_t Load32(const char* p) {
  auto* u = reinterpret_cast<const unsigned char*>(p);
  return std::uint32_t(u[0]) | std::uint32_t(u[1]) << 8 | std::uint32_t(u[2]) << 16 | std::uint32_t(u[3]) << 24;
}

Text FileDigest(const Text& path) {
  if (platform::KindOfPath(path) != platform::PathKind::File) return Text();
  return DigestText(ReadWholeFile(path));
}

}  // namespace

Text JournalBaseEntry(const Text& logFileDigest) { return Entry(kBaseKind, logFileDigest); }

Text JournalRecordEntry(const Text& record) { return Entry(kRecordKind, record); }

JournalContent ParseJournal(const Text& journal) {
  JournalContent content;
  const char* data = journal.data();
  const std::size_t size = journal.size();
  std::size_t at = 0;
  while (at + kEntryHeader <= size) {
    if (data[at] != kEntryMagic[0] || data[at + 1] != kEntryMagic[1] ||
        (data[at + 2] != kBaseKind && data[at + 2] != kRecordKind)) {
      ++at;
      continue;
    }
    char kind = data[at + 2];
    std::uint32_t length = Load32(data + at + 3);
    std::uint32_t check = Load32(data + at + 7);
    if (length > size - at - kEntryHeader) {
      ++at;
      continue;
    }
    Text payload(data + at + kEntryHeader, length);
    for (char& c : payload) c = static_cast<char>(c ^ kLogMask);
    if (EntryCheck(kind, length, payload.data()) != check) {
      ++at;
      continue;
    }
    if (kind == kBaseKind) {
      if (!content.hasBase) {
        content.hasBase = true;
        content.baseDigest = payload;
      }
    } else {
      content.records.push_back(std::move(payload));
    }
    at += kEntryHeader + length;
  }
  return content;
}

NameStore::NameStore(Text logFilePath) : logFilePath_(std::move(logFilePath)) {}

Text NameStore::JournalPath() const { return logFilePath_ + ".journal"; }

Text NameStore::LockPath() const { return logFilePath_ + ".lock"; }

Text NameStore::Open() {
  platform::FileLock lock(LockPath());
  Text text;
  // Without the lock nothing is written; either way the job sees every record on disk.
  ReadAndFold(&text, lock.Held());
  return text;
}

bool NameStore::Append(const std::vector<Text>& records) {
  if (records.empty()) return true;
  platform::FileLock lock(LockPath());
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
  bool ok = journal.WriteAll(entries.data(), entries.size()) && journal.Flush();
  if (!ok) {
    // Leave no torn entry behind for later appends to follow.
    journal.Truncate(info->size);
    journal.Flush();
  }
  ok = journal.Close() && ok;
  if (ok && fresh) ok = platform::FlushFolder(FolderOfPath(journalPath));
  return ok;
}

bool NameStore::Fold() {
  platform::FileLock lock(LockPath());
  if (!lock.Held()) return false;
  Text ignored;
  return ReadAndFold(&ignored, true);
}

bool NameStore::ReadAndFold(Text* logText, bool mayWrite) {
  const bool fileExists = platform::KindOfPath(logFilePath_) != platform::PathKind::Missing;
  const std::optional<Bytes> fileRead = ReadWholeFileChecked(logFilePath_);
  const Bytes fileBytes = fileRead.value_or(Bytes());
  const Text fileText = BytesToText(fileBytes);
  std::optional<Text> decoded = TryDecodeNameLog(fileText);
  const bool haveLog = fileExists && decoded.has_value();
  const Text base = haveLog ? *decoded : Text();

  const Text journalPath = JournalPath();
  const bool journalExists = platform::KindOfPath(journalPath) != platform::PathKind::Missing;
  const std::optional<Bytes> journalRead = ReadWholeFileChecked(journalPath);
  const Bytes journalBytes = journalRead.value_or(Bytes());
  const Text journalText(journalBytes.begin(), journalBytes.end());
  JournalContent journal = ParseJournal(journalText);
  Text pending;
  for (const Text& record : journal.records) pending += record;

  // The journal may have been folded already by a run that stopped before removing it: then
  // the log changed since the journal began and ends with exactly these records.
  const Text currentDigest = fileExists ? DigestText(fileBytes) : Text();
  const bool folded = !pending.empty() && journal.hasBase && haveLog && currentDigest != journal.baseDigest &&
                      EndsWith(base, pending);
  const Text merged = folded ? base : base + pending;
  *logText = merged;
  if (!mayWrite) return false;

  // A log or a journal that exists but cannot be read is left exactly as it is.
  if ((fileExists && !fileRead) || (journalExists && !journalRead)) return false;

  if (fileExists && !haveLog && !fileBytes.empty()) {
    // Not ours, or damaged: keep it beside the log under a new name, never overwrite it.
    bool movedAside = false;
    for (int n = 1; n <= 10000 && !movedAside; ++n) {
      Text candidate = logFilePath_ + Text(kUnreadableSuffix) + (n == 1 ? Text() : " (" + std::to_string(n) + ")");
      movedAside = platform::RenameNoReplace(logFilePath_, candidate);
    }
    if (!movedAside) return false;
    platform::FlushFolder(FolderOfPath(logFilePath_));
  }

  const bool needsWrite = !haveLog || (!pending.empty() && !folded);
  if (needsWrite && !WriteFileAtomically(logFilePath_, EncodeNameLog(merged))) return false;
  if (journalExists) {
    platform::DeleteFile(journalPath);
    platform::FlushFolder(FolderOfPath(journalPath));
  }
  return true;
}

}  // namespace qerith
