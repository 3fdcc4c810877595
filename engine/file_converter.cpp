#include "engine/file_converter.h"

#include <thread>
#include <utility>

#include "common/durable_files.h"
#include "common/md5.h"
#include "common/path_parts.h"
#include "common/system_texts.h"
#include "engine/age_stream.h"
#include "engine/name_log.h"
#include "engine/name_log_codec.h"
#include "engine/program_files.h"
#include "engine/rc4.h"
#include "engine/restored_name.h"
#include "platform/encoding.h"
#include "platform/log_code_page.h"

namespace qerith {
namespace {

FileConverter::Options OptionsWithBatch(std::size_t batchFiles) {
  FileConverter::Options options;
  options.batchFiles = batchFiles;
  return options;
}

Text EncryptedPath(const Text& path) { return path + Text(texts::kEncryptedExtension); }

Text AgePath(const Text& path) { return path + Text(texts::kAgeExtension); }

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
      options_(std::move(options)),
      checks_(options_.checks != nullptr ? *options_.checks : ownChecks_),
      ledger_(options_.ledger),
      writer_(ledger_, stop) {
  if (options_.batchFiles == 0) options_.batchFiles = 1;
  stream_.CountPieces(options_.pieces);
  checkKeys_ = options_.checkKeys;
  if (checkKeys_ == nullptr) {
    ownLibrary_ = std::make_unique<age::CryptoLibrary>();
    ownKeys_ = std::make_unique<CheckKeys>(*ownLibrary_);
    checkKeys_ = ownKeys_.get();
  }
}

FileConverter::~FileConverter() { Abandon(); }

void FileConverter::Report(const Text& path, const NoOutput& why) {
  if (report_) report_(FileReport{path, why.outcome, why.problem, Text(), 0, why.error});
}

bool FileConverter::PassedOver(const Text& source, const platform::PathInfo& info) {
  if (options_.programFiles != nullptr && options_.programFiles->Contains(source, info)) {
    Report(source, {FileOutcome::Skipped, FileProblem::ProgramFile});
    return true;
  }
  // A file merely named like a work file is the user's, and is converted like any other.
  if (IsTemporaryFileName(FileNameOfPath(source)) && ledger_.IsLiveWorkFile(source)) {
    Report(source, {FileOutcome::Skipped, FileProblem::WorkFileOfOtherJob});
    return true;
  }
  return false;
}

FileConverter::Task FileConverter::NewTask(const Text& path, bool encrypting, bool age, bool deleteSource) {
  Task task;
  task.encrypting = encrypting;
  task.age = age;
  task.path = path;
  task.deleteSource = deleteSource;
  return task;
}

bool FileConverter::EncryptFile(const Text& path, bool deleteSource) {
  Task task = NewTask(path, /*encrypting=*/true, /*age=*/false, deleteSource);
  return Start(std::move(task));
}

void FileConverter::DecryptFile(const Text& path, bool deleteSource) {
  Task task = NewTask(path, /*encrypting=*/false, /*age=*/false, deleteSource);
  // The name is known only once the whole file is hashed; a file under the likely one may
  // already hold the output.
  task.sameAs = LikelyRestoredPath(path);
  Start(std::move(task));
}

bool FileConverter::EncryptAgeFile(const Text& path, bool deleteSource) {
  Task task = NewTask(path, /*encrypting=*/true, /*age=*/true, deleteSource);
  return Start(std::move(task));
}

void FileConverter::DecryptAgeFile(const Text& path, bool deleteSource) {
  Task task = NewTask(path, /*encrypting=*/false, /*age=*/true, deleteSource);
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
  if (task.age) {
    // Its keys may be asked of the user: on the job's thread, one file at a time.
    SettleLane();
    ConvertAge(task);
    Settle(task);
    return task.converted;
  }
  // The password as it is now keys the whole file, whatever the window sets meanwhile.
  task.key = platform::CipherKeyOfPassword(*password_.Get());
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
  WorkFileWriter::Request request;
  request.source = task.path;
  request.workFileFor = task.encrypting ? EncryptedPath(task.path) : task.path;
  request.checked = task.checked;
  request.existing = task.sameAs;
  request.closeWhenWritten = options_.batchFiles > 1;
  task.head.limit = kCheckedPlainBytes;
  // RC4 under the key, hashing the enciphered side: the output when encrypting, the input when
  // decrypting. Each attempt starts the cipher afresh.
  auto transform = [&](platform::File& input, platform::File& output, platform::File* existing) {
    Rc4 rc4(task.key);
    Md5 md5;
    const StreamOutcome streamed = stream.Run({.input = input,
                                               .output = output,
                                               .rc4 = rc4,
                                               .md5 = md5,
                                               .hashOutput = task.encrypting,
                                               .stop = stop_,
                                               .head = &task.head,
                                               .sameAs = existing});
    if (streamed.result == StreamResult::Done) task.digest = DigestHex(md5.Final());
    return streamed;
  };
  task.converted = writer_.Write(request, transform, task.output, task.failure);
  if (options_.converted) options_.converted(task.path);
}

void FileConverter::ConvertAge(Task& task) {
  if (options_.age == nullptr || !options_.age->Reads()) {
    task.converted = false;
    task.failure = {FileOutcome::Skipped, FileProblem::AgeKeyUnavailable};
    return;
  }
  WorkFileWriter::Request request;
  request.source = task.path;
  request.workFileFor = task.encrypting ? AgePath(task.path) : task.path;
  request.checked = task.checked;
  request.closeWhenWritten = options_.batchFiles > 1;
  const Utf8 name = platform::Utf8FromSystemText(FileNameOfPath(task.path));
  // Each attempt starts afresh; an age file is never compared with what may be there already.
  auto transform = [&](platform::File& input, platform::File& output, platform::File* /*existing*/) {
    const AgeStreamFiles files{input, output, ageOutputs_, stop_, options_.pieces};
    if (task.encrypting) return SealToAge(*options_.age, Utf8View(name), files);
    task.sealedName.reset();
    return OpenAge(*options_.age, files, task.sealedName);
  };
  task.converted = writer_.Write(request, transform, task.output, task.failure);
  if (options_.converted) options_.converted(task.path);
}

void FileConverter::SettleLane() {
  if (!laneTask_) return;
  lane_->Wait();
  std::unique_ptr<Task> task = std::move(laneTask_);
  Settle(*task);
}

void FileConverter::Settle(Task& task) {
  if (!task.converted) {
    Report(task.path, task.failure);
  } else if (task.age) {
    if (task.encrypting) {
      SettleAgeEncryption(task);
    } else {
      SettleAgeDecryption(task);
    }
  } else if (task.encrypting) {
    SettleEncryption(task);
  } else {
    SettleDecryption(task);
  }
}

void FileConverter::SettleEncryption(Task& task) {
  GroupedOutput output;
  output.target = EncryptedPath(task.path);
  output.numbered = NumberedEncryptedName;
  output.done = FileOutcome::Encrypted;
  output.deleteSource = task.deleteSource;
  bool refused = false;
  LogEntry entry{platform::LogNameOfFileName(FileNameOfPath(task.path)), CheckToTake(task, refused)};
  // The ".dlx" file would be refused under this password, and the source is all it has.
  if (refused) output.keptBecause = FileProblem::SourceKeptCheckRefuses;
  // A name that the record's format would cut (one holding the record end marker or a line end)
  // gets no record: its ".dlx" file is later one without a name, never one under a part of it.
  // The check is kept all the same.
  if (!NameSurvivesRecord(entry.name)) entry.name = LogName();
  // Later files of the same job can already find this name, and tell a wrong password.
  if (!entry.name.empty()) nameLog_.AppendNameRecord(entry.check.digest, entry.name);
  checks_.Add(entry.check);
  output.logEntry = std::move(entry);
  output.written = std::move(task.output);
  Queue(std::move(output));
}

PasswordChecks::Verdict FileConverter::VerifyPassword(const Task& task) {
  // An empty content is the same under every password: no password can be wrong for it, and a
  // check of it, which would tell only of the password, is neither kept nor heeded.
  if (task.output.bytes == 0) return PasswordChecks::Verdict::Match;
  return checks_.Verify(task.digest, [&](const CheckRecord& stored) {
    return checkKeys_->CheckOf(stored, task.key, task.head.bytes, task.output.bytes);
  });
}

CheckRecord FileConverter::CheckToTake(const Task& task, bool& refused) {
  refused = VerifyPassword(task) == PasswordChecks::Verdict::Mismatch;
  if (refused || task.output.bytes == 0 || checks_.Unchecked(task.digest)) return UncheckedMark(task.digest);
  std::optional<CheckRecord> check =
      checkKeys_->NewCheck(checks_, task.digest, task.key, task.head.bytes, task.output.bytes);
  return check ? *check : UncheckedMark(task.digest);
}

void FileConverter::SettleDecryption(Task& task) {
  const PasswordChecks::Verdict verdict = VerifyPassword(task);
  const bool ignored = verdict == PasswordChecks::Verdict::Mismatch && options_.ignoreCheck;
  if (verdict == PasswordChecks::Verdict::Mismatch && !ignored) {
    // Nothing is written under any name, and the ".dlx" file stays.
    WorkFileWriter::Discard(task.output);
    Report(task.path, {FileOutcome::Failed, FileProblem::WrongPassword});
    return;
  }
  const RestoredName restored = RestoredNameOf(nameLog_, task.digest, task.path, options_.restoreWithoutRecord);
  if (restored.problem != FileProblem::None) {
    WorkFileWriter::Discard(task.output);
    Report(task.path, {FileOutcome::Skipped, restored.problem});
    return;
  }
  GroupedOutput output;
  output.target = JoinPath(FolderOfPath(task.path), restored.name);
  if (task.output.matched && output.target != task.sameAs) {
    // The output belongs under another name: it must be written after all.
    Task again;
    again.encrypting = false;
    again.path = task.path;
    again.deleteSource = task.deleteSource;
    again.checked = task.checked;
    again.key = std::move(task.key);
    Convert(again, stream_);
    Settle(again);
    return;
  }
  output.numbered = NumberedName;
  output.done = FileOutcome::Decrypted;
  output.deleteSource = task.deleteSource;
  output.keptBecause = ignored ? FileProblem::SourceKeptCheckIgnored : restored.keptBecause;
  if (options_.restoreWithoutRecord && verdict == PasswordChecks::Verdict::NoCheck) {
    // Nothing told this password right or wrong: the user hears so, and the ".dlx" file stays.
    output.keptBecause = FileProblem::PasswordNotVerified;
    output.caveat = FileProblem::PasswordNotVerified;
  }
  if (verdict != PasswordChecks::Verdict::Match) {
    // Unverified: enciphering the output again must not vouch for the password it was made with.
    output.checkMark = UncheckedMark(task.digest);
    checks_.Add(*output.checkMark);
  }
  output.written = std::move(task.output);
  Queue(std::move(output));
}

void FileConverter::SettleAgeEncryption(Task& task) {
  GroupedOutput output;
  output.target = AgePath(task.path);
  output.numbered = NumberedAgeName;
  output.done = FileOutcome::Encrypted;
  output.deleteSource = task.deleteSource;
  output.written = std::move(task.output);
  Queue(std::move(output));
}

void FileConverter::SettleAgeDecryption(Task& task) {
  const Text name =
      task.sealedName ? platform::SystemTextFromUtf8(*task.sealedName) : NameWithoutAgeExtension(task.path);
  if (name.empty() || FileNameOfPath(name) != name || name == "." || name == "..") {
    WorkFileWriter::Discard(task.output);
    Report(task.path, {FileOutcome::Skipped, FileProblem::UnusableName});
    return;
  }
  GroupedOutput output;
  output.target = JoinPath(FolderOfPath(task.path), name);
  output.numbered = NumberedName;
  output.done = FileOutcome::Decrypted;
  output.deleteSource = task.deleteSource;
  output.written = std::move(task.output);
  Queue(std::move(output));
}

void FileConverter::Queue(GroupedOutput output) {
  group_.Add(std::move(output));
  if (group_.Due(options_.batchFiles)) CommitGroup();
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
  if (group_.Empty()) return;
  auto group = std::make_unique<OutputGroup>(std::exchange(group_, OutputGroup()));
  group->Place();
  group->JudgeNames(nameLog_);  // the job's name log answers here, on its own thread
  // Where a file system frees a large file's blocks slowly (milliseconds where it discards
  // them), the rest of a group of large files is done on a helper while the job converts the
  // next files, and the group is reported once it is done.
  if (!group->Large()) {
    group->Finish(GroupFinisher());
    group->Report(report_);
    return;
  }
  if (!finisher_) finisher_ = std::make_unique<WorkerThread>();
  finishing_ = std::move(group);
  finisher_->Start([this] { finishing_->Finish(GroupFinisher()); });
}

void FileConverter::SettleFinishing() {
  if (!finishing_) return;
  finisher_->Wait();
  std::unique_ptr<OutputGroup> group = std::move(finishing_);
  group->Report(report_);
}

void FileConverter::Abandon() {
  std::unique_ptr<Task> onLane;
  if (laneTask_) {
    lane_->Wait();
    onLane = std::move(laneTask_);
  }
  SettleFinishing();  // a committed group is done and reported first
  group_.Abandon(report_);
  // The file on the lane came after those.
  if (onLane && onLane->converted) {
    WorkFileWriter::Discard(onLane->output);
    Report(onLane->path, {FileOutcome::Stopped, FileProblem::None});
  } else if (onLane) {
    Report(onLane->path, onLane->failure);
  }
}

}  // namespace qerith
