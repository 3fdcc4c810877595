#include "engine/file_converter.h"

#include <algorithm>
#include <map>
#include <set>

#include "common/md5.h"
#include "common/system_texts.h"
#include "engine/durable_files.h"
#include "engine/name_log.h"
#include "engine/name_log_codec.h"
#include "engine/name_store.h"
#include "engine/path_parts.h"
#include "engine/rc4.h"
#include "platform/delay.h"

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

}  // namespace

FileConverter::FileConverter(NameLog& nameLog, NameStore& store, const PasswordSlot& password,
                             const std::atomic<bool>& stop, ReportSink report, std::size_t batchFiles)
    : nameLog_(nameLog),
      store_(store),
      password_(password),
      stop_(stop),
      report_(std::move(report)),
      batchFiles_(batchFiles == 0 ? 1 : batchFiles),
      clockWaitLeft_(kMostClockWait.count()) {}

FileConverter::~FileConverter() { Abandon(); }

void FileConverter::Report(const Text& path, FileOutcome outcome, FileProblem problem, const Text& output,
                           std::uint64_t bytes) {
  if (report_) report_(FileReport{path, outcome, problem, output, bytes});
}

bool FileConverter::Convert(CipherStream& stream, const Text& source, const Text& workFileFor, bool hashOutput,
                            Pending& pending, const Text& sameAs) {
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
  pending.source = source;
  pending.sourceState = *before;
  pending.temporary = TemporarySiblingPath(workFileFor);
  pending.output = platform::File::CreateNew(pending.temporary);
  if (!pending.output.IsOpen()) return fail(FileOutcome::Failed, FileProblem::OutputNotWritten);
  auto discard = [&](FileOutcome outcome, FileProblem problem) {
    pending.output.Close();
    platform::DeleteFile(pending.temporary);
    return fail(outcome, problem);
  };

  // A file system's clock moves in ticks (milliseconds, or two seconds on some disks): a file
  // written within the current tick can be written again within it without its time stamp
  // changing, and then no later look at the source would see the change. The work file was
  // just made, so its time stamp is the clock's now; while the source's equals it, wait for the
  // clock to move on, then take the source's state afresh before reading. A job waits a few
  // seconds at most in all: where a clock does not move at all, its time stamps tell nothing.
  for (int wait = 1;; wait = std::min(2 * wait, 64)) {
    auto made = pending.output.Info();
    if (!made || made->modified != before->modified || clockWaitLeft_.load() <= 0) break;
    if (stop_.load(std::memory_order_relaxed)) return discard(FileOutcome::Stopped, FileProblem::None);
    pending.output.Close();
    platform::DeleteFile(pending.temporary);
    platform::Delay(wait);
    clockWaitLeft_ -= wait;
    pending.temporary = TemporarySiblingPath(workFileFor);
    pending.output = platform::File::CreateNew(pending.temporary);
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
  // When the file turns out to differ, or cannot be kept as the output, the output is written.
  auto writeAfterAll = [&] {
    existing.Close();
    pending.output.Close();
    platform::DeleteFile(pending.temporary);
    return Convert(stream, source, workFileFor, hashOutput, pending);
  };

  std::shared_ptr<const Text> password = password_.Get();
  Rc4 rc4(*password);
  Md5 md5;
  std::uint64_t total = 0;
  switch (stream.Run(input, pending.output, rc4, md5, hashOutput, stop_, total,
                      existing.IsOpen() ? &existing : nullptr)) {
    case CipherStream::Result::Done: break;
    case CipherStream::Result::Differs: return writeAfterAll();
    case CipherStream::Result::Stopped: return discard(FileOutcome::Stopped, FileProblem::None);
    case CipherStream::Result::ReadFailed: return discard(FileOutcome::Skipped, FileProblem::Unreadable);
    case CipherStream::Result::WriteFailed: return discard(FileOutcome::Failed, FileProblem::OutputNotWritten);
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
    pending.output.Close();
    platform::DeleteFile(pending.temporary);
    pending.matched = true;
    pending.matchedState = *existingState;
  }
  if (auto info = pending.output.Info()) pending.device = info->device;
  // Outputs of a group are made durable together, by file system, and need no open handle.
  if (batchFiles_ > 1 && !pending.output.Close()) return discard(FileOutcome::Failed, FileProblem::OutputNotWritten);
  pending.digest = DigestHex(md5.Final());
  pending.bytes = total;
  pending.writtenAt = std::chrono::steady_clock::now();
  return true;
}

void FileConverter::EncryptFile(const Text& path, bool deleteSource) {
  Task task;
  task.encrypting = true;
  task.path = path;
  task.deleteSource = deleteSource;
  Start(std::move(task));
}

void FileConverter::DecryptFile(const Text& path, bool deleteSource) {
  Task task;
  task.encrypting = false;
  task.path = path;
  task.deleteSource = deleteSource;
  // The name is known only once the whole file is hashed. The likely one is the file's own name
  // without ".dlx" (the log prefers it when it holds it); a file there may already hold the output.
  const Text ownName = FileNameOfPath(path);
  const Text extension(texts::kEncryptedExtension);
  const Text likelyName = EndsWith(ownName, extension) ? ownName.substr(0, ownName.size() - extension.size()) : Text();
  if (IsPlainFileName(likelyName)) task.sameAs = JoinPath(FolderOfPath(path), likelyName);
  Start(std::move(task));
}

bool FileConverter::LanePays(const Text& path) {
  // A file that the stream works on with helpers, while the cipher takes one core of several.
  if (std::thread::hardware_concurrency() < 2 || stream_.ModeInUse() != CipherStream::Mode::Stitched) return false;
  auto info = platform::QueryPath(path);
  return info && info->size > 2 * CipherStream::kPieceSize;
}

void FileConverter::Start(Task task) {
  if (!LanePays(task.path)) {
    SettleLane();
    Convert(task, stream_);
    Settle(task);
    return;
  }
  if (!laneTask_) {
    if (!lane_) {
      laneStream_ = std::make_unique<CipherStream>(stream_.ModeInUse());
      lane_ = std::make_unique<WorkerThread>();
    }
    laneTask_ = std::make_unique<Task>(std::move(task));
    lane_->Start([this, onLane = laneTask_.get()] { Convert(*onLane, *laneStream_); });
    return;
  }
  // The lane converts the file before this one meanwhile; the earlier file settles first.
  Convert(task, stream_);
  SettleLane();
  Settle(task);
}

void FileConverter::Convert(Task& task, CipherStream& stream) {
  if (task.encrypting) {
    task.converted = Convert(stream, task.path, task.path + Text(texts::kEncryptedExtension), /*hashOutput=*/true,
                             task.pending);
  } else {
    task.converted = Convert(stream, task.path, task.path, /*hashOutput=*/false, task.pending, task.sameAs);
  }
}

void FileConverter::SettleLane() {
  if (!laneTask_) return;
  lane_->Wait();
  std::unique_ptr<Task> task = std::move(laneTask_);
  Settle(*task);
}

void FileConverter::Settle(Task& task) {
  Pending& pending = task.pending;
  if (!task.converted) {
    Report(task.path, pending.failedOutcome, pending.failedProblem);
    return;
  }
  pending.deleteSource = task.deleteSource;
  if (task.encrypting) {
    pending.encrypting = true;
    pending.target = task.path + Text(texts::kEncryptedExtension);
    pending.name = FileNameOfPath(task.path);
    // Later files of the same job can already find this name.
    nameLog_.AppendNameRecord(pending.digest, pending.name);
    Queue(std::move(pending));
    return;
  }
  const Text name = nameLog_.ChooseFormerName(pending.digest, FileNameOfPath(task.path));
  FileProblem problem = name.empty() ? FileProblem::NoNameRecord
                        : !IsPlainFileName(name) ? FileProblem::UnusableName
                                                 : FileProblem::None;
  if (problem != FileProblem::None) {
    pending.output.Close();
    platform::DeleteFile(pending.temporary);
    Report(task.path, FileOutcome::Skipped, problem);
    return;
  }
  pending.encrypting = false;
  pending.target = JoinPath(FolderOfPath(task.path), name);
  if (pending.matched && pending.target != task.sameAs) {
    // The output belongs under another name: it must be written after all.
    Task again;
    again.encrypting = false;
    again.path = task.path;
    again.deleteSource = task.deleteSource;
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
  if (pending_.size() >= batchFiles_ || pendingBytes_ >= kGroupBytes || old) CommitGroup();
}

bool FileConverter::RecordAllowsDeletion(const Pending& pending, bool recordsSaved, FileProblem& problem) const {
  if (!pending.encrypting) return true;
  if (!recordsSaved) {
    problem = FileProblem::RecordNotSaved;
    return false;
  }
  // The record must give back exactly this name for the output as it is now named.
  if (!NameSurvivesRecord(pending.name) || !IsPlainFileName(pending.name) ||
      nameLog_.ChooseFormerName(pending.digest, FileNameOfPath(pending.target)) != pending.name) {
    problem = FileProblem::SourceKeptNameUnsafe;
    return false;
  }
  return true;
}

void FileConverter::Commit() {
  SettleLane();
  CommitGroup();
  SettleDeletions();
}

void FileConverter::CommitGroup() {
  // The group before goes first, so that names freed by its deletions are free for this one.
  SettleDeletions();
  if (pending_.empty()) return;
  std::vector<Pending> batch = std::move(pending_);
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
  std::vector<Text> placed(batch.size());
  std::set<Text> folders;
  for (std::size_t n = 0; n < batch.size(); ++n) {
    Pending& p = batch[n];
    if (p.matched) {
      // Still the file that was compared, or no output at all.
      auto now = platform::QueryPath(p.target);
      if (now && platform::SamePathState(*now, p.matchedState)) placed[n] = p.target;
      continue;
    }
    if (!durable[n]) {
      platform::DeleteFile(p.temporary);
      continue;
    }
    placed[n] = PlaceWithoutReplacing(p.temporary, p.target, p.encrypting ? NumberedEncryptedName : NumberedName);
    if (!placed[n].empty()) folders.insert(FolderOfPath(placed[n]));
  }
  // Their new names reach the disk too before any source goes; where that fails, sources stay.
  bool namesDurable = true;
  if (!single) {
    for (const auto& [device, folder] : fileSystems) namesDurable = platform::FlushFileSystemOf(folder) && namesDurable;
  } else {
    for (const Text& folder : folders) namesDurable = platform::FlushFolder(folder) && namesDurable;
  }

  // 3. The name records of the placed outputs are made durable together.
  std::vector<Text> records;
  for (std::size_t n = 0; n < batch.size(); ++n) {
    if (batch[n].encrypting && !placed[n].empty()) records.push_back(NameRecord(batch[n].digest, batch[n].name));
  }
  const bool recordsSaved = store_.Append(records);

  // 4. Sources go only now, and never sooner than a moment after their output was written.
  //    Where a file system discards freed blocks, deleting a large file costs milliseconds: a
  //    group with large sources has them deleted on a helper while the job converts the next
  //    files, and is reported once they are gone. Small ones go here, each reported at once.
  auto newest = std::chrono::steady_clock::time_point::min();
  bool large = false;
  deletions_.clear();
  for (std::size_t n = 0; n < batch.size(); ++n) {
    Pending& p = batch[n];
    newest = std::max(newest, p.writtenAt);
    large = large || p.bytes > 2 * CipherStream::kPieceSize;
    Deletion d;
    d.source = p.source;
    d.sourceState = p.sourceState;
    d.output = placed[n];
    d.bytes = p.bytes;
    if (placed[n].empty()) {
      d.outcome = FileOutcome::Failed;
      d.problem = FileProblem::OutputNotWritten;
    } else {
      d.outcome = p.encrypting ? FileOutcome::Encrypted : FileOutcome::Decrypted;
      if (p.encrypting && !recordsSaved) d.problem = FileProblem::RecordNotSaved;
      if (p.deleteSource && !namesDurable) {
        d.problem = FileProblem::OutputNotDurable;
      } else if (p.deleteSource) {
        d.remove = RecordAllowsDeletion(p, recordsSaved, d.problem);
      }
    }
    deletions_.push_back(std::move(d));
  }
  const auto due = newest + kDeleteDelay;
  if (!large) {
    DeleteSources(due, [this](const Deletion& d) { Report(d.source, d.outcome, d.problem, d.output, d.bytes); });
    deletions_.clear();
    return;
  }
  if (!deleter_) deleter_ = std::make_unique<WorkerThread>();
  deleter_->Start([this, due] { DeleteSources(due, nullptr); });
}

void FileConverter::DeleteSources(std::chrono::steady_clock::time_point due,
                                  const std::function<void(const Deletion&)>& done) {
  const bool any = std::any_of(deletions_.begin(), deletions_.end(), [](const Deletion& d) { return d.remove; });
  if (any) {
    auto now = std::chrono::steady_clock::now();
    if (now < due) platform::Delay(static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(due - now).count()));
  }
  for (Deletion& d : deletions_) {
    if (d.remove) {
      // The source goes only as it was read.
      auto state = platform::QueryPath(d.source);
      if (!state || !platform::SamePathState(*state, d.sourceState)) {
        d.problem = FileProblem::SourceKeptChanged;
      } else if (!platform::DeleteFile(d.source)) {
        d.problem = FileProblem::SourceNotDeleted;
      }
    }
    if (done) done(d);
  }
}

void FileConverter::SettleDeletions() {
  if (!deleter_) return;
  deleter_->Wait();
  for (const Deletion& d : deletions_) Report(d.source, d.outcome, d.problem, d.output, d.bytes);
  deletions_.clear();
}

void FileConverter::Abandon() {
  std::unique_ptr<Task> onLane;
  if (laneTask_) {
    lane_->Wait();
    onLane = std::move(laneTask_);
  }
  SettleDeletions();  // committed groups are done
  for (Pending& p : pending_) {
    p.output.Close();
    platform::DeleteFile(p.temporary);
    Report(p.source, FileOutcome::Stopped, FileProblem::None);
  }
  pending_.clear();
  pendingBytes_ = 0;
  // The file on the lane came after those.
  if (onLane && onLane->converted) {
    onLane->pending.output.Close();
    platform::DeleteFile(onLane->pending.temporary);
    Report(onLane->path, FileOutcome::Stopped, FileProblem::None);
  } else if (onLane) {
    Report(onLane->path, onLane->pending.failedOutcome, onLane->pending.failedProblem);
  }
}

}  // namespace qerith
