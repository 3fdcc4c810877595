#include "engine/job.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "common/folder_chain.h"
#include "common/path_parts.h"
#include "common/system_texts.h"
#include "engine/age_stream.h"
#include "engine/check_keys.h"
#include "engine/file_converter.h"
#include "engine/folder_walker.h"
#include "engine/job_front_end.h"
#include "engine/job_ledger.h"
#include "engine/job_progress.h"
#include "engine/name_log.h"
#include "engine/name_store.h"
#include "engine/program_files.h"
#include "engine/wrappings_ahead.h"
#include "platform/files.h"

namespace qerith {
namespace {

// One thing a job does, in the order of the request.
struct Step {
  enum class Kind { Encrypt, Decrypt, EncryptAge, DecryptAge, PassOver };
  Kind kind = Kind::Encrypt;
  Text path;
  FileProblem problem = FileProblem::None;  // why it is passed over
};

std::uint64_t SizeOf(const Text& path) {
  auto info = platform::QueryPath(path);
  return info ? info->size : 0;
}

Step::Kind KindOfFile(const Text& path, const AgeJobSettings& age) {
  if (IsEncryptedFileName(path)) return Step::Kind::Decrypt;
  if (age.Reads() && IsAgeFileName(path)) return Step::Kind::DecryptAge;
  return age.Writes() ? Step::Kind::EncryptAge : Step::Kind::Encrypt;
}

// Every file of the request, each folder's files in the order of the walk, preceded by what the
// walk passed over there (folders it could not list, links), so that a job never looks whole
// when it was not. `folders` tells whether any path was a folder.
std::vector<Step> ListSteps(const std::vector<Text>& paths, const AgeJobSettings& age, JobFrontEnd& frontEnd,
                            JobProgressMeter& meter, bool& folders) {
  std::vector<Step> steps;
  for (const Text& path : paths) {
    if (path.empty()) continue;
    if (platform::KindOfPath(path) != platform::PathKind::Folder) {
      steps.push_back({KindOfFile(path, age), path});
      meter.AddFile(path, SizeOf(path));
      continue;
    }
    folders = true;
    std::vector<Text> files;
    std::vector<Text> unread;
    std::vector<Text> links;
    FindFiles(path, "*.*", files, /*fullPath=*/true, /*recurse=*/true, &unread, &links);
    frontEnd.OnFolderListed(files);
    for (Text& folder : unread) steps.push_back({Step::Kind::PassOver, std::move(folder), FileProblem::FolderNotRead});
    for (Text& link : links) steps.push_back({Step::Kind::PassOver, std::move(link), FileProblem::LinkNotFollowed});
    for (Text& file : files) {
      meter.AddFile(file, SizeOf(file));
      steps.push_back({KindOfFile(file, age), std::move(file)});
    }
  }
  return steps;
}

// Makes the name log's folder where it is missing. A file standing where one of its folders must
// be keeps the job from keeping a ledger, and other jobs would take its work files for the user's:
// it converts nothing, and names that file.
bool ProgramFolderReady(const Text& logFilePath, JobFrontEnd& frontEnd) {
  const Text folder = FolderOfPath(logFilePath);
  if (folder.empty()) return true;
  CreateFolderChain(folder);
  const Text inTheWay = FileInTheWayOf(folder);
  if (inTheWay.empty()) return true;
  frontEnd.OnFileDone(FileReport{inTheWay, FileOutcome::Failed, FileProblem::ProgramFolderBlocked, Text(), 0, {}});
  return false;
}

// Unlocks the age keys before anything is converted when the job holds ".age" files to open. A
// key left locked by a wrong passphrase, or by none, ends the job: it is reported once, on the
// first ".age" file, and nothing changes. A key that cannot be read at all leaves the job to
// report each ".age" file it cannot open. The program's own ".age" file (the user's key), which
// no job opens, asks for nothing.
bool AgeKeysUnlocked(const std::vector<Step>& steps, const AgeJobSettings& age, const ProgramFiles& programFiles,
                     JobFrontEnd& frontEnd, const std::atomic<bool>& stop) {
  if (age.keys == nullptr) return true;
  const auto first = std::find_if(steps.begin(), steps.end(), [&](const Step& step) {
    if (step.kind != Step::Kind::DecryptAge) return false;
    const std::optional<platform::PathInfo> info = platform::QueryPath(step.path);
    return !info || !programFiles.Contains(step.path, *info);
  });
  if (first == steps.end()) return true;
  const age::Status unlocked = age.keys->Unlock(stop);
  if (stop.load()) return false;
  FileProblem problem = FileProblem::None;
  if (unlocked.problem() == age::Problem::WrongPassphrase) problem = FileProblem::AgeKeyRefused;
  if (unlocked.problem() == age::Problem::PassphraseRequired) problem = FileProblem::AgeKeyNotUnlocked;
  if (problem == FileProblem::None) return true;
  frontEnd.OnFileDone(FileReport{first->path, FileOutcome::Skipped, problem, Text(), 0, {}});
  return false;
}

}  // namespace

Utf8View EndTitle(const JobEnd& end) {
  if (end.stopped) return texts::kTitleStopped;
  return end.filesAmiss ? texts::kTitleDoneWithFilesAmiss : texts::kTitleDone;
}

JobEnd RunJob(const std::vector<Text>& paths, JobFrontEnd& frontEnd, const JobSettings& settings,
              const std::atomic<bool>& stop) {
  frontEnd.SetTitle(Utf8(texts::kTitleWorking));
  if (!ProgramFolderReady(settings.logFilePath, frontEnd)) return JobEnd{false, true};

  NameStore store(settings.logFilePath);
  PasswordChecks checks;
  NameLog nameLog(store.Open(&checks));
  JobLedger ledger(store);
  const ProgramFiles programFiles(store, settings.programFiles);
  const bool deleteSource = frontEnd.DeleteSourceChosen();
  static const PasswordSlot kNoPassword;
  const PasswordSlot& password = settings.password != nullptr ? *settings.password : kNoPassword;

  JobProgressMeter meter(frontEnd, settings.progressInterval);
  std::atomic<bool> filesAmiss{false};
  bool folders = false;
  const std::vector<Step> steps = ListSteps(paths, settings.age, frontEnd, meter, folders);
  // Nothing was converted yet: the ledger goes with nothing in it.
  if (!AgeKeysUnlocked(steps, settings.age, programFiles, frontEnd, stop)) {
    store.Fold();
    return JobEnd{stop.load(), true};
  }
  meter.Begin();
  {
    FileConverter::Options options;
    // A lone file is committed at once; the files of a folder or of several items in groups.
    options.batchFiles = folders || steps.size() > 1 ? settings.batchFiles : 1;
    options.checks = &checks;
    options.ledger = &ledger;
    options.programFiles = &programFiles;
    options.restoreWithoutRecord = settings.restoreWithoutRecord;
    options.ignoreCheck = settings.ignoreCheck;
    options.checkKeys = settings.checkKeys;
    if (settings.checkKeys != nullptr) settings.checkKeys->StartJob();
    options.pieces = [&meter](std::uint64_t bytes) { meter.Streamed(bytes); };
    options.converted = [&meter](const Text& path) { meter.Converted(path); };
    // Wrappings made ahead for the job's ".age" outputs, on the helper's core.
    AgeJobSettings age = settings.age;
    std::optional<WrappingsAhead> wrappings;
    if (age.Writes() && age.passphrase == nullptr) age.wrappings = &wrappings.emplace(*age.library, age.recipients);
    options.age = &age;
    auto report = [&frontEnd, &meter, &filesAmiss](const FileReport& fileReport) {
      frontEnd.OnFileDone(fileReport);
      meter.Settled(fileReport);
      if (WentAmiss(fileReport)) filesAmiss.store(true);
    };
    FileConverter converter(nameLog, store, password, stop, report, options);
    for (const Step& step : steps) {
      if (stop.load()) break;
      switch (step.kind) {
        case Step::Kind::Encrypt:
          converter.EncryptFile(step.path, deleteSource);
          break;
        case Step::Kind::Decrypt:
          converter.DecryptFile(step.path, deleteSource);
          break;
        case Step::Kind::EncryptAge:
          converter.EncryptAgeFile(step.path, deleteSource);
          break;
        case Step::Kind::DecryptAge:
          converter.DecryptAgeFile(step.path, deleteSource);
          break;
        case Step::Kind::PassOver:
          report(FileReport{step.path, FileOutcome::Skipped, step.problem, Text(), 0, {}});
          break;
      }
    }
    if (stop.load()) {
      converter.Abandon();
    } else {
      converter.Commit();
    }
  }
  store.Fold();
  const JobEnd end{stop.load(), filesAmiss.load()};
  meter.End(end.stopped);
  return end;
}

JobDispatcher::JobDispatcher(JobFrontEnd& frontEnd, const JobSettings& settings)
    : frontEnd_(frontEnd), settings_(settings) {}

JobDispatcher::~JobDispatcher() { StopAndWait(); }

bool JobDispatcher::OnWorkerThread() const { return workerId_.load() == std::this_thread::get_id(); }

std::optional<JobDispatcher::Request> JobDispatcher::Enqueue(std::vector<Text> paths) {
  Request request{std::move(paths), settings_};
  if (busy_.exchange(true)) {
    waiting_.push_back(std::move(request));
    return std::nullopt;
  }
  stop_.store(false);  // a stop asked for before this request is not meant for it
  return request;
}

namespace {

std::vector<Text> WithoutEmptyPaths(std::vector<Text> paths) {
  std::erase_if(paths, [](const Text& path) { return path.empty(); });
  return paths;
}

}  // namespace

void JobDispatcher::DispatchJob(std::vector<Text> paths) {
  paths = WithoutEmptyPaths(std::move(paths));
  if (paths.empty()) return;
  std::optional<Request> first;
  // On the job's own thread the job has not ended, even once it has cleared the flag: joining
  // it there would be the thread waiting for itself.
  if (!OnWorkerThread()) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!busy_.load()) first = Enqueue(std::move(paths));
  }
  if (!first) {
    frontEnd_.ShowBusyMessage();
    return;
  }
  StartWorker(std::move(*first));
}

bool JobDispatcher::QueueJob(std::vector<Text> paths) {
  paths = WithoutEmptyPaths(std::move(paths));
  if (paths.empty()) return true;
  std::optional<Request> first;
  {
    std::lock_guard<std::mutex> guard(lock_);
    first = Enqueue(std::move(paths));
    if (first && OnWorkerThread()) {
      // The worker is ending on this very thread (inside its last title): it goes on instead.
      waiting_.push_back(std::move(*first));
      takeOver_ = true;
      return true;
    }
  }
  if (!first) return true;  // the worker takes it after the jobs before it
  return StartWorker(std::move(*first));
}

std::size_t JobDispatcher::WaitingPaths() {
  std::lock_guard<std::mutex> guard(lock_);
  std::size_t count = 0;
  for (const Request& request : waiting_) count += request.paths.size();
  return count;
}

bool JobDispatcher::StartWorker(Request first) {
  if (worker_.joinable()) worker_.join();  // the previous worker has cleared the flag: it is ending
  workerId_.store(std::thread::id());
  try {
    worker_ = std::thread([this, request = std::move(first)]() mutable {
      workerId_.store(std::this_thread::get_id());
      WorkerLoop(std::move(request));
    });
  } catch (...) {
    // No thread: the requests are dropped.
    std::lock_guard<std::mutex> guard(lock_);
    waiting_.clear();
    busy_.store(false);
    return false;
  }
  return true;
}

void JobDispatcher::WorkerLoop(Request request) {
  for (;;) {
    frontEnd_.OnJobStarted();
    const JobEnd end = RunJob(request.paths, frontEnd_, request.settings, stop_);
    frontEnd_.OnJobEnded();
    std::unique_lock<std::mutex> guard(lock_);
    const bool last = waiting_.empty();
    if (last) busy_.store(false);
    guard.unlock();
    frontEnd_.SetTitle(Utf8(EndTitle(end)));
    guard.lock();
    // Once the flag is clear, a request from the window's thread starts a new worker, which
    // waits for this one; a request queued from this thread (inside the last title) is this one's.
    if (last && !takeOver_) return;
    takeOver_ = false;
    if (waiting_.empty()) {  // dropped by a stop meanwhile
      busy_.store(false);
      return;
    }
    request = std::move(waiting_.front());
    waiting_.pop_front();
    stop_.store(false);  // a stop asked for before this job dropped it from the queue
  }
}

void JobDispatcher::RequestStop() {
  std::lock_guard<std::mutex> guard(lock_);
  waiting_.clear();
  stop_.store(true);
}

void JobDispatcher::StopAndWait() {
  RequestStop();
  if (OnWorkerThread()) return;
  if (worker_.joinable()) worker_.join();
  workerId_.store(std::thread::id());  // ended: its identity may be given to a new thread
}

}  // namespace qerith
