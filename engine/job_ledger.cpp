#include "engine/job_ledger.h"

#include <algorithm>

#include "common/whole_file.h"
#include "common/durable_files.h"
#include "engine/framed_entries.h"
#include "engine/name_store.h"
#include "common/path_parts.h"
#include "platform/paths.h"

namespace qerith {
namespace {

constexpr char kWorkFileKind = 'W';
constexpr char kDeletionKind = 'D';
// The longest payload of each kind: a folder's identity and a path of up to 32,767 characters
// (the longest a Windows path can be) in the system's code page; two files' identities.
constexpr FrameKind kWorkFileFrame{kWorkFileKind, 16 + (64 << 10)};
constexpr FrameKind kDeletionFrame{kDeletionKind, 32};
constexpr std::string_view kLedgerInfix = ".job-";

void Put64(Text& out, std::uint64_t value) {
  for (int n = 0; n < 8; ++n) out += static_cast<char>(value >> (8 * n));
}

std::uint64_t Get64(std::string_view in, std::size_t at) {
  std::uint64_t value = 0;
  for (int n = 7; n >= 0; --n) value = value << 8 | static_cast<unsigned char>(in[at + static_cast<std::size_t>(n)]);
  return value;
}

Text FolderOrCurrent(const Text& path) {
  Text folder = FolderOfPath(path);
  return folder.empty() ? Text(".") : folder;
}

Text NewLedgerPath(const Text& logFilePath) { return logFilePath + Text(kLedgerInfix) + UniqueDigits(); }

// A ledger's bytes, read while its job may still append to it; `whole` is false when it holds
// more than kLedgerSizeLimit, of which only that much is read.
Text ReadLedger(const Text& ledger, bool& whole) {
  Text bytes;
  whole = true;
  platform::File file = platform::File::OpenShared(ledger);
  if (!file.IsOpen()) return bytes;
  if (auto info = file.Info()) bytes.reserve(static_cast<std::size_t>(std::min(info->size, kLedgerSizeLimit)));
  char buffer[64 << 10];
  while (auto got = file.Read(buffer, sizeof buffer)) {
    if (*got == 0) break;
    if (*got > kLedgerSizeLimit - bytes.size()) {
      whole = false;
      bytes.append(buffer, static_cast<std::size_t>(kLedgerSizeLimit - bytes.size()));
      break;
    }
    bytes.append(buffer, *got);
  }
  return bytes;
}

}  // namespace

bool JobLedger::IsLedgerName(const Text& logFileName, const Text& name) {
  const Text prefix = logFileName + Text(kLedgerInfix);
  return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
         IsUniqueDigits(std::string_view(name).substr(prefix.size()));
}

JobLedger::JobLedger(NameStore& store) : store_(store) {
  store_.RunLocked([this](bool held) {
    // Only under the lock, so that no other job takes this ledger for a dead one between its
    // creation and its lock.
    if (!held) return;
    OthersRunning();
    path_ = NewLedgerPath(store_.logFilePath());
    lock_.emplace(path_, platform::FileLock::Range::PastContent);
    if (!lock_->Held()) {
      lock_.reset();
      path_.clear();
    }
  });
}

JobLedger::~JobLedger() {
  if (!lock_) return;
  platform::DeleteFile(path_);
  lock_.reset();
}

std::optional<JobLedger::WorkFile> JobLedger::WorkFileAt(const Text& path) {
  auto folder = platform::QueryPath(FolderOrCurrent(path));
  if (!folder) return std::nullopt;
  return WorkFile{FileObject::Of(*folder), FileNameOfPath(path)};
}

void JobLedger::WillCreate(const Text& workFilePath) {
  auto work = WorkFileAt(workFilePath);
  if (!work) return;  // the folder is not there: nor will the work file be
  mine_.workFiles.insert(*work);
  if (!lock_) return;
  Text payload;
  Put64(payload, work->folder.device);
  Put64(payload, work->folder.inode);
  payload += workFilePath;
  const Text entry = FramedEntry(kWorkFileKind, payload);
  lock_->Append(entry.data(), entry.size());
}

void JobLedger::WillDelete(FileObject source, FileObject output) {
  mine_.reliedUpon.insert(output);
  if (!lock_) return;
  Text payload;
  Put64(payload, source.device);
  Put64(payload, source.inode);
  Put64(payload, output.device);
  Put64(payload, output.inode);
  const Text entry = FramedEntry(kDeletionKind, payload);
  lock_->Append(entry.data(), entry.size());
}

bool JobLedger::IsLiveWorkFile(const Text& path) {
  auto work = WorkFileAt(path);
  if (!work) return false;
  if (mine_.workFiles.count(*work) != 0) return true;
  bool live = false;
  store_.RunLocked([&](bool) { live = OthersRunning().workFiles.count(*work) != 0; });
  return live;
}

std::set<FileObject> JobLedger::ReliedUpon() {
  std::set<FileObject> all = mine_.reliedUpon;
  all.merge(OthersRunning().reliedUpon);
  return all;
}

JobLedger::Content JobLedger::Parse(const Text& bytes) {
  Content content;
  for (const ParsedEntry& entry : ParseFramedEntries(bytes, {kWorkFileFrame, kDeletionFrame})) {
    if (entry.kind == kWorkFileKind && entry.payload.size() > 16) {
      const Text path = entry.payload.substr(16);
      content.workFiles.insert(WorkFile{{Get64(entry.payload, 0), Get64(entry.payload, 8)}, FileNameOfPath(path)});
    } else if (entry.kind == kDeletionKind && entry.payload.size() == 32) {
      content.reliedUpon.insert(FileObject{Get64(entry.payload, 16), Get64(entry.payload, 24)});
    }
  }
  return content;
}

JobLedger::Content JobLedger::OthersRunning() {
  Content running;
  const Text& log = store_.logFilePath();
  const Text folder = FolderOrCurrent(log);
  const Text logName = FileNameOfPath(log);
  std::vector<Text> ledgers;
  platform::ListFolder(folder, [&](const Text& name, platform::EntryKind kind) {
    if (kind == platform::EntryKind::File && IsLedgerName(logName, name)) {
      ledgers.push_back(JoinPath(FolderOfPath(log), name));
    }
  });
  for (const Text& ledger : ledgers) {
    if (ledger == path_) continue;
    platform::FileLock probe = platform::FileLock::TryExisting(ledger, platform::FileLock::Range::PastContent);
    bool whole = true;
    const Text bytes = ReadLedger(ledger, whole);
    if (!probe.Held()) {
      // Its job still runs (a job of ours: only the user's own processes hold its lock). One
      // beyond the limit is read as far as it.
      Content content = Parse(bytes);
      running.workFiles.merge(content.workFiles);
      running.reliedUpon.merge(content.reliedUpon);
      continue;
    }
    // Its job ended without removing it (killed): what it was writing is of no use to anyone.
    // One beyond the limit is no job's: only the ledger goes.
    for (const ParsedEntry& entry :
         ParseFramedEntries(whole ? std::string_view(bytes) : std::string_view(), {kWorkFileFrame})) {
      if (entry.payload.size() <= 16) continue;
      const Text path = entry.payload.substr(16);
      // Jobs work on absolute paths only; another would name a file wherever this job stands.
      if (!platform::IsCompletePath(path)) continue;
      const FileObject folderObject{Get64(entry.payload, 0), Get64(entry.payload, 8)};
      auto now = WorkFileAt(path);
      if (IsTemporaryFileName(FileNameOfPath(path)) && now && now->folder == folderObject &&
          platform::KindOfPath(path) == platform::PathKind::File) {
        platform::DeleteFile(path);
      }
    }
    platform::DeleteFile(ledger);
  }
  return running;
}

}  // namespace qerith
