#include "engine/file_converter.h"

#include <algorithm>
#include <map>
#include <optional>

#include "common/md5.h"
#include "common/system_texts.h"
#include "common/durable_files.h"
#include "engine/name_log.h"
#include "engine/name_log_codec.h"
#include "engine/name_store.h"
#include "common/path_parts.h"
#include "engine/program_files.h"
#include "engine/rc4.h"
#include "platform/delay.h"
#include "platform/log_code_page.h"

namespace qerith {
namespace {

// A source is deleted at least this long after its output was written.
constexpr auto kDeleteDelay = std::chrono::milliseconds(1);
// A group of outputs is committed once it holds this much, or once its first output waited this long.
constexpr std::uint64_t kGroupBytes = 64 << 20;
constexpr auto kGroupAge = std::chrono::seconds(1);
// The longest a job waits in all for file systems' clocks to pass the time stamps of sources
// just written.
constexpr auto kMostClockWait = std::chrono::milliseconds(3000);

// The name a ".dlx" file gives when it has no record: its own without ".dlx".
Text NameWithoutRecord(const Text& encryptedPath) {
  Text name = FileNameOfPath(encryptedPath);
  if (IsEncryptedFileName(name)) name.resize(name.size() - texts::kEncryptedExtension.size());
  return name;
}

// The file name that the log gives the content of the ".dlx" file at `encryptedPath` back
// under, or why there is none. The log keeps names in its own code page: the rules for a name
// apply once it is a file name again, so that no second byte of a double-byte character is
// taken for a separator.
struct RecordedName {
  Text name;
  FileProblem problem = FileProblem::None;
};
RecordedName NameFromLog(const NameLog& names, const Text& digest, const Text& encryptedPath) {
  const LogName logged = names.ChooseFormerName(digest, platform::LogNameOfFileName(FileNameOfPath(encryptedPath)));
  if (logged.empty()) return {Text(), FileProblem::NoNameRecord};
  std::optional<Text> name = platform::FileNameOfLogName(logged);
  if (!name || !IsPlainFileName(*name)) return {Text(), FileProblem::UnusableName};
  return {*name, FileProblem::None};
}

}  // namespace

namespace {

FileConverter::Options OptionsWithBatch(std::size_t batchFiles) {
  FileConverter::Options options;
  options.batchFiles = batchFiles;
  return options;
}

}  // namespace

FileConverter::FileConverter(NameLog& nameLog, NameStore& store, const PasswordSlot& password,
                             const std::atomic<bool>& stop, ReportSink report, std::size_t batchFiles)
    : FileConverter(nameLog, store, password, stop, std::move(report), OptionsWithBatch(batchFiles)) {}

FileConverter::FileConverter(NameLog& nameLog, NameStore& store, const PasswordSlot& password,
                             const std::atomic<bool>& stop, ReportSink report, Options options)
    : nameLog_(nameLog),
      store_(store),
      password_(password),
      stop_(stop),
      report_(std::move(report)),
      options_(options),
      checks_(options.checks != nullptr ? *options.checks : ownChecks_),
      clockWaitLeft_(kMostClockWait.count()) {
  if (options_.batchFiles == 0) options_.batchFiles = 1;
  stream_.CountPieces(options_.pieces);
}

FileConverter::~FileConverter() { Abandon(); }

void FileConverter::Report(const Text& path, FileOutcome outcome, FileProblem problem, const Text& output,
                           std::uint64_t bytes) {
  if (report_) report_(FileReport{path, outcome, problem, output, bytes});
}

bool FileConverter::PassedOver(const Text& source, const platform::PathInfo& info) {
  if (options_.programFiles != nullptr && options_.programFiles->Contains(source, info)) {
    Report(source, FileOutcome::Skipped, FileProblem::ProgramFile);
    return true;
  }
  // A file merely named like a work file is the user's, and is converted like any other.
  if (options_.ledger != nullptr && IsTemporaryFileName(FileNameOfPath(source))) {
    std::lock_guard<std::mutex> guard(ledgerLock_);
    if (options_.ledger->IsLiveWorkFile(source)) {
      Report(source, FileOutcome::Skipped, FileProblem::WorkFileOfOtherJob);
      return true;
    }
  }
  return false;
}

platform::File FileConverter::CreateWorkFile(const Text& workFileFor, Text& path) {
  path = TemporarySiblingPath(workFileFor);
  if (options_.ledger != nullptr) {
    std::lock_guard<std::mutex> guard(ledgerLock_);
    options_.ledger->WillCreate(path);
  }
  return platform::File::CreateNew(path, /*hidden=*/true);
}

void FileConverter::Discard(Pending& pending) {
  pending.output.Close();
  platform::DeleteFile(pending.temporary);
}

bool FileConverter::Convert(CipherStream& stream, const Text& source, const Text& workFileFor, bool hashOutput,
                            Pending& pending, Conversion& conversion, const std::optional<platform::PathInfo>& checked,
                            const Text& sameAs) {
  auto fail = [&](FileOutcome outcome, FileProblem problem) {
    pending.failedOutcome = outcome;
    pending.failedProblem = problem;
    return false;
  };
  platform::File input = platform::File::OpenForReading(source);
  if (!input.IsOpen()) {
    bool missing = platform::KindOfPath(source) == platform::PathKind::Missing;
    return fail(FileOutcome::Skipped, missing ? FileProblem::Missing : FileProblem::Unreadable);
  }
  auto before = input.Info();
  if (!before) return fail(FileOutcome::Skipped, FileProblem::Unreadable);
  // The file opened must be the one found not to be passed over.
  if (checked && !platform::SameObject(*before, *checked)) {
    return fail(FileOutcome::Skipped, FileProblem::ChangedWhileReading);
  }
  pending.source = source;
  pending.sourceState = *before;
  pending.output = CreateWorkFile(workFileFor, pending.temporary);
  if (!pending.output.IsOpen()) return fail(FileOutcome::Failed, FileProblem::OutputNotWritten);
  auto discard = [&](FileOutcome outcome, FileProblem problem) {
    Discard(pending);
    return fail(outcome, problem);
  };

  // A file system's clock moves in ticks (milliseconds, or two seconds on some disks): a file
  // written within the current tick can be written again within it without its time stamps
  // changing, and then no later look at the source would see the change. The work file was
  // just made, so its time stamp is the clock's now; while the source's equals it, wait for the
  // clock to move on, then take the source's state afresh before reading. A job waits a few
  // seconds at most in all: where a clock does not move at all, its time stamps tell nothing.
  for (int wait = 1;; wait = std::min(2 * wait, 64)) {
    auto made = pending.output.Info();
    if (!made || made->modified != before->modified || clockWaitLeft_.load() <= 0) break;
    if (stop_.load(std::memory_order_relaxed)) return discard(FileOutcome::Stopped, FileProblem::None);
    Discard(pending);
    platform::Delay(wait);
    clockWaitLeft_ -= wait;
    pending.output = CreateWorkFile(workFileFor, pending.temporary);
    if (!pending.output.IsOpen()) return fail(FileOutcome::Failed, FileProblem::OutputNotWritten);
    before = input.Info();
    if (!before) return discard(FileOutcome::Skipped, FileProblem::Unreadable);
    pending.sourceState = *before;
  }

  // A file of the input's size where the output may go is compared with the output instead of
  // written over: writing the same bytes beside it, making them durable and reading both back
  // would cost more than the whole conversion.
  platform::File existing;
  std::optional<platform::PathInfo> existingState;
  if (!sameAs.empty()) {
    existing = platform::File::OpenForReading(sameAs);
    existingState = existing.Info();
    if (!existingState || existingState->size != before->size) existing.Close();
  }
  // When that file turns out to differ, or cannot be kept as the output, the output is written.
  auto writeAfterAll = [&] {
    existing.Close();
    Discard(pending);
    return Convert(stream, source, workFileFor, hashOutput, pending, conversion, checked, Text());
  };

  conversion.key = platform::CipherKeyOfPassword(*password_.Get());
  conversion.head.limit = kCheckedPlainBytes;
  Rc4 rc4(conversion.key);
  Md5 md5;
  const StreamOutcome streamed = stream.Run({.input = input,
                                             .output = pending.output,
                                             .rc4 = rc4,
                                             .md5 = md5,
                                             .hashOutput = hashOutput,
                                             .stop = stop_,
                                             .head = &conversion.head,
                                             .sameAs = existing.IsOpen() ? &existing : nullptr});
  const std::uint64_t total = streamed.bytes;
  switch (streamed.result) {
    case CipherStream::Result::Done:
      break;
    case CipherStream::Result::Differs:
      return writeAfterAll();
    case CipherStream::Result::Stopped:
      return discard(FileOutcome::Stopped, FileProblem::None);
    case CipherStream::Result::ReadFailed:
      return discard(FileOutcome::Skipped, FileProblem::Unreadable);
    case CipherStream::Result::WriteFailed:
      return discard(FileOutcome::Failed, FileProblem::OutputNotWritten);
  }
  auto after = input.Info();
  if (!after || !platform::SamePathState(*before, *after) || total != before->size) {
    return discard(FileOutcome::Skipped, FileProblem::ChangedWhileReading);
  }
  if (existing.IsOpen()) {
    // The file counts as the output only as it was compared, still under its name, and durable.
    auto now = existing.Info();
    auto named = platform::QueryPath(sameAs);
    if (!now || !named || !platform::SamePathState(*existingState, *now) ||
        !platform::SamePathState(*existingState, *named) || !existing.Flush()) {
      return writeAfterAll();
    }
    existing.Close();
    Discard(pending);
    pending.matched = true;
    pending.matchedState = *existingState;
  }
  if (auto info = pending.output.Info()) pending.device = info->device;
  // Outputs of a group are made durable together, by file system, and need no open handle.
  if (options_.batchFiles > 1 && !pending.output.Close()) {
    return discard(FileOutcome::Failed, FileProblem::OutputNotWritten);
  }
  pending.digest = DigestHex(md5.Final());
  pending.bytes = total;
  pending.writtenAt = std::chrono::steady_clock::now();
  return true;
}

bool FileConverter::EncryptFile(const Text& path, bool deleteSource) {
  Task task;
  task.encrypting = true;
  task.path = path;
  task.deleteSource = deleteSource;
  return Start(std::move(task));
}

void FileConverter::DecryptFile(const Text& path, bool deleteSource) {
  Task task;
  task.encrypting = false;
  task.path = path;
  task.deleteSource = deleteSource;
  // The name is known only once the whole file is hashed. The likely one is the file's own name
  // without ".dlx" (the log prefers it when it holds it); a file there may already hold the output.
  const Text likely = NameWithoutRecord(path);
  if (IsEncryptedFileName(path) && IsPlainFileName(likely)) task.sameAs = JoinPath(FolderOfPath(path), likely);
  Start(std::move(task));
}

bool FileConverter::LanePays(const platform::PathInfo& info) {
  return info.size > 2 * CipherStream::kPieceSize && std::thread::hardware_concurrency() >= 2 &&
         stream_.ModeInUse() == CipherStream::Mode::Stitched;
}

bool FileConverter::Start(Task task) {
  // Files that no job converts are told apart here, on the job's thread.
  auto info = platform::QueryPath(task.path);
  if (info && PassedOver(task.path, *info)) return false;
  if (info && info->kind == platform::PathKind::File) task.checked = info;
  if (!info || !LanePays(*info)) {
    SettleLane();
    Convert(task, stream_);
    Settle(task);
    return task.converted;
  }
  if (!laneTask_) {
    if (!lane_) {
      laneStream_ = std::make_unique<CipherStream>(stream_.ModeInUse());
      laneStream_->CountPieces(options_.pieces);
      lane_ = std::make_unique<WorkerThread>();
    }
    laneTask_ = std::make_unique<Task>(std::move(task));
    lane_->Start([this, onLane = laneTask_.get()] { Convert(*onLane, *laneStream_); });
    return true;
  }
  // The lane converts the file before this one meanwhile; the earlier file settles first.
  Convert(task, stream_);
  SettleLane();
  Settle(task);
  return task.converted;
}

void FileConverter::Convert(Task& task, CipherStream& stream) {
  const Text workFileFor = task.encrypting ? task.path + Text(texts::kEncryptedExtension) : task.path;
  task.converted = Convert(stream, task.path, workFileFor, /*hashOutput=*/task.encrypting, task.pending,
                           task.conversion, task.checked, task.sameAs);
}

void FileConverter::SettleLane() {
  if (!laneTask_) return;
  lane_->Wait();
  std::unique_ptr<Task> task = std::move(laneTask_);
  Settle(*task);
}

void FileConverter::Settle(Task& task) {
  Pending& pending = task.pending;
  Conversion& conversion = task.conversion;
  const Text& path = task.path;
  if (!task.converted) {
    Report(path, pending.failedOutcome, pending.failedProblem);
    return;
  }
  pending.deleteSource = task.deleteSource;
  if (task.encrypting) {
    pending.encrypting = true;
    pending.target = path + Text(texts::kEncryptedExtension);
    pending.name = platform::LogNameOfFileName(FileNameOfPath(path));
    pending.check =
        CheckRecord{pending.digest, ComputePasswordCheck(conversion.key, conversion.head.bytes, pending.bytes)};
    // Later files of the same job can already find this name, and tell a wrong password.
    nameLog_.AppendNameRecord(pending.digest, pending.name);
    checks_.Add(pending.check);
    Queue(std::move(pending));
    return;
  }
  const PasswordCheck check = ComputePasswordCheck(conversion.key, conversion.head.bytes, pending.bytes);
  if (checks_.Verify(pending.digest, check) == PasswordChecks::Verdict::Mismatch) {
    // Nothing is written under any name, and the ".dlx" file stays.
    Discard(pending);
    Report(path, FileOutcome::Failed, FileProblem::WrongPassword);
    return;
  }
  auto [name, problem] = NameFromLog(nameLog_, pending.digest, path);
  if (problem == FileProblem::NoNameRecord && options_.restoreWithoutRecord) {
    name = NameWithoutRecord(path);
    pending.keptBecause = FileProblem::SourceKeptNoRecord;
    problem = name.empty()             ? FileProblem::NoNameRecord
              : !IsPlainFileName(name) ? FileProblem::UnusableName
                                       : FileProblem::None;
  }
  if (problem != FileProblem::None) {
    Discard(pending);
    Report(path, FileOutcome::Skipped, problem);
    return;
  }
  pending.encrypting = false;
  pending.target = JoinPath(FolderOfPath(path), name);
  if (pending.matched && pending.target != task.sameAs) {
    // The output belongs under another name: it must be written after all.
    Task again;
    again.encrypting = false;
    again.path = path;
    again.deleteSource = task.deleteSource;
    again.checked = task.checked;
    Convert(again, stream_);
    Settle(again);
    return;
  }
  Queue(std::move(pending));
}

void FileConverter::Queue(Pending pending) {
  pendingBytes_ += pending.bytes;
  pending_.push_back(std::move(pending));
  const bool old = std::chrono::steady_clock::now() - pending_.front().writtenAt >= kGroupAge;
  if (pending_.size() >= options_.batchFiles || pendingBytes_ >= kGroupBytes || old) CommitGroup();
}

bool FileConverter::NameComesBack(const Pending& p, const Text& placed, const NameLog& names) {
  // The record must give back exactly the source's name for the output under the name it
  // really got.
  if (!p.encrypting) return true;
  if (!NameSurvivesRecord(p.name)) return false;
  const RecordedName restored = NameFromLog(names, p.digest, placed);
  return restored.problem == FileProblem::None && restored.name == FileNameOfPath(p.source);
}

FileProblem FileConverter::DeleteSource(const Pending& p, const Text& placed, const platform::PathInfo& placedState,
                                        bool recordsSaved, bool nameComesBack, std::set<FileObject>& reliedUpon,
                                        const std::function<const NameLog&()>& logAsItStands) {
  if (p.keptBecause != FileProblem::None) return p.keptBecause;
  if (p.encrypting) {
    if (!recordsSaved) return FileProblem::RecordNotSaved;
    // Under its own name ("a.txt.dlx") the output leads back to its record whatever else the log
    // holds, and the job's log (asked on the job's thread) decides; under a numbered one the
    // earliest record of its digest decides, and another process may have written one since
    // this job read the log: that is judged on the log as it stands.
    const bool numbered = FileNameOfPath(placed) != FileNameOfPath(p.target);
    if (!(numbered ? NameComesBack(p, placed, logAsItStands()) : nameComesBack)) {
      return FileProblem::SourceKeptNameUnsafe;
    }
  }
  // The output that now holds the source's content must still be there as it was placed, and
  // the source must not hold the content of a file that a job deleted: then every content
  // keeps a readable copy, also when a folder holds a file beside its own ".dlx" file.
  const FileObject source = FileObject::Of(p.sourceState);
  if (reliedUpon.count(source) != 0) return FileProblem::SourceKeptReliedUpon;
  auto output = platform::QueryPath(placed);
  if (!output || output->kind != platform::PathKind::File || !platform::SameObject(*output, placedState) ||
      output->size != p.bytes) {
    return FileProblem::OutputNotDurable;
  }
  const FileObject holder = FileObject::Of(*output);
  // Recorded before the deletion, so that no other job deletes the holder meanwhile.
  if (options_.ledger != nullptr) {
    std::lock_guard<std::mutex> guard(ledgerLock_);
    options_.ledger->WillDelete(source, holder);
  }
  reliedUpon.insert(holder);
  reliedUpon_.insert(holder);
  switch (platform::DeleteIfUnchanged(p.source, p.sourceState)) {
    case platform::DeletionOutcome::Deleted:
      return FileProblem::None;
    case platform::DeletionOutcome::Changed:
      return FileProblem::SourceKeptChanged;
    case platform::DeletionOutcome::InUse:
      return FileProblem::SourceKeptInUse;
    case platform::DeletionOutcome::Failed:
      return FileProblem::SourceNotDeleted;
  }
  return FileProblem::SourceNotDeleted;
}

void FileConverter::Commit() {
  SettleLane();
  CommitGroup();
  SettleFinishing();
}

void FileConverter::CommitGroup() {
  // The group before finishes first: its records come first in the journal, and the names that
  // its deletions free are free for this one.
  SettleFinishing();
  if (pending_.empty()) return;
  auto group = std::make_unique<Group>();
  group->batch = std::move(pending_);
  std::vector<Pending>& batch = group->batch;
  pending_.clear();
  pendingBytes_ = 0;

  // 1. The work files' bytes reach the disk: one by one for a single file, otherwise once per
  //    file system, which costs one flush however many files the group holds.
  std::map<std::uint64_t, Text> fileSystems;
  std::vector<bool> durable(batch.size(), true);
  const bool single = batch.size() == 1 && batch.front().output.IsOpen();
  for (std::size_t n = 0; n < batch.size(); ++n) {
    Pending& p = batch[n];
    if (p.matched) continue;  // made durable where it is
    if (single) durable[n] = p.output.Flush();
    durable[n] = p.output.Close() && durable[n];
    fileSystems.emplace(p.device, FolderOfPath(p.temporary));
  }
  if (!single) {
    for (const auto& [device, folder] : fileSystems) {
      if (!platform::FlushFileSystemOf(folder)) {
        for (std::size_t n = 0; n < batch.size(); ++n) {
          if (batch[n].device == device) durable[n] = false;
        }
      }
    }
  }

  // 2. Each output moves to its name, never over another file.
  std::vector<Text>& placed = group->placed;
  std::vector<platform::PathInfo>& placedState = group->placedState;
  placed.resize(batch.size());
  placedState.resize(batch.size());
  std::set<Text> folders;
  for (std::size_t n = 0; n < batch.size(); ++n) {
    Pending& p = batch[n];
    if (p.matched) {
      // Still the file that was compared, or no output at all.
      auto now = platform::QueryPath(p.target);
      if (now && platform::SamePathState(*now, p.matchedState)) {
        placed[n] = p.target;
        placedState[n] = *now;
      }
      continue;
    }
    if (!durable[n]) {
      platform::DeleteFile(p.temporary);
      continue;
    }
    placed[n] = PlaceWithoutReplacing(p.temporary, p.target, p.encrypting ? NumberedEncryptedName : NumberedName);
    if (placed[n].empty()) continue;
    folders.insert(FolderOfPath(placed[n]));
    if (auto state = platform::QueryPath(placed[n])) placedState[n] = *state;
  }
  // Their new names reach the disk too before any source goes; where that fails, sources stay.
  bool namesDurable = true;
  if (!single) {
    for (const auto& [device, folder] : fileSystems) namesDurable = platform::FlushFileSystemOf(folder) && namesDurable;
  } else {
    for (const Text& folder : folders) namesDurable = platform::FlushFolder(folder) && namesDurable;
  }
  group->namesDurable = namesDurable;
  // The job's name log answers here, on its own thread.
  group->nameComesBack.resize(batch.size());
  bool large = false;
  for (std::size_t n = 0; n < batch.size(); ++n) {
    group->nameComesBack[n] = !placed[n].empty() && NameComesBack(batch[n], placed[n], nameLog_);
    large = large || batch[n].bytes > 2 * CipherStream::kPieceSize;
  }

  // 3. Where a file system frees a large file's blocks slowly (milliseconds where it discards
  //    them), the rest of a group of large files is done on a helper while the job converts the
  //    next files, and the group is reported once it is done.
  if (!large) {
    FinishGroup(*group);
    ReportGroup(*group);
    return;
  }
  if (!finisher_) finisher_ = std::make_unique<WorkerThread>();
  finishing_ = std::move(group);
  finisher_->Start([this] { FinishGroup(*finishing_); });
}

void FileConverter::FinishGroup(Group& group) {
  const std::vector<Pending>& batch = group.batch;
  const std::vector<Text>& placed = group.placed;
  // The name records and checks of the placed outputs are made durable together, and then,
  // under the same lock as other processes' jobs, the sources go.
  std::vector<Text> records;
  std::vector<CheckRecord> checks;
  bool anyDeletion = false;
  auto newest = std::chrono::steady_clock::time_point::min();
  for (std::size_t n = 0; n < batch.size(); ++n) {
    const Pending& p = batch[n];
    if (placed[n].empty()) continue;
    if (p.encrypting) {
      records.push_back(NameRecord(p.digest, p.name));
      checks.push_back(p.check);
    }
    anyDeletion = anyDeletion || p.deleteSource;
    newest = std::max(newest, p.writtenAt);
  }
  std::vector<FileProblem>& problems = group.problems;
  problems.assign(batch.size(), FileProblem::None);
  store_.Append(records, checks, [&](bool recordsSaved) {
    for (std::size_t n = 0; n < batch.size(); ++n) {
      if (batch[n].encrypting && !recordsSaved) problems[n] = FileProblem::RecordNotSaved;
    }
    if (!anyDeletion) return;
    // Never sooner than a moment after the newest output was written.
    const auto due = newest + kDeleteDelay;
    const auto now = std::chrono::steady_clock::now();
    if (now < due) platform::Delay(static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(due - now).count()));
    std::set<FileObject> reliedUpon = reliedUpon_;
    if (options_.ledger != nullptr) {
      std::lock_guard<std::mutex> guard(ledgerLock_);
      reliedUpon.merge(options_.ledger->ReliedUpon());
    }
    std::optional<NameLog> onDisk;
    auto logAsItStands = [&]() -> const NameLog& {
      if (!onDisk) onDisk.emplace(store_.LogAsItStands());
      return *onDisk;
    };
    for (std::size_t n = 0; n < batch.size(); ++n) {
      const Pending& p = batch[n];
      if (placed[n].empty() || !p.deleteSource) continue;
      problems[n] = !group.namesDurable ? FileProblem::OutputNotDurable
                                        : DeleteSource(p, placed[n], group.placedState[n], recordsSaved,
                                                       group.nameComesBack[n], reliedUpon, logAsItStands);
    }
  });
}

void FileConverter::ReportGroup(const Group& group) {
  for (std::size_t n = 0; n < group.batch.size(); ++n) {
    const Pending& p = group.batch[n];
    if (group.placed[n].empty()) {
      Report(p.source, FileOutcome::Failed, FileProblem::OutputNotWritten);
      continue;
    }
    Report(p.source, p.encrypting ? FileOutcome::Encrypted : FileOutcome::Decrypted, group.problems[n], group.placed[n],
           p.bytes);
  }
}

void FileConverter::SettleFinishing() {
  if (!finishing_) return;
  finisher_->Wait();
  std::unique_ptr<Group> group = std::move(finishing_);
  ReportGroup(*group);
}

void FileConverter::Abandon() {
  std::unique_ptr<Task> onLane;
  if (laneTask_) {
    lane_->Wait();
    onLane = std::move(laneTask_);
  }
  SettleFinishing();  // a committed group is done and reported first
  for (Pending& p : pending_) {
    Discard(p);
    Report(p.source, FileOutcome::Stopped, FileProblem::None);
  }
  pending_.clear();
  pendingBytes_ = 0;
  // The file on the lane came after those.
  if (onLane && onLane->converted) {
    Discard(onLane->pending);
    Report(onLane->path, FileOutcome::Stopped, FileProblem::None);
  } else if (onLane) {
    Report(onLane->path, onLane->pending.failedOutcome, onLane->pending.failedProblem);
  }
}

}  // namespace qerith
