#include "engine/job.h"

#include "common/system_texts.h"
#include "engine/file_converter.h"
#include "engine/folder_walker.h"
#include "engine/job_front_end.h"
#include "engine/job_ledger.h"
#include "engine/name_log.h"
#include "engine/name_store.h"
#include "common/path_parts.h"
#include "engine/program_files.h"
#include "platform/files.h"

namespace qerith {

void RunJob(const Text& jobPath, JobFrontEnd& frontEnd, const JobSettings& settings, const std::atomic<bool>& stop) {
  const bool isFolder = platform::KindOfPath(jobPath) == platform::PathKind::Folder;
  const bool isEncrypted = !isFolder && IsEncryptedFileName(jobPath);
  frontEnd.SetTitle(Utf8(texts::kTitleWorking));

  NameStore store(settings.logFilePath);
  PasswordChecks checks;
  NameLog nameLog(store.Open(&checks));
  JobLedger ledger(store);
  const ProgramFiles programFiles(store, settings.programFiles);
  const bool deleteSource = frontEnd.DeleteSourceChosen();
  static const PasswordSlot kNoPassword;
  const PasswordSlot& password = settings.password != nullptr ? *settings.password : kNoPassword;
  {
    FileConverter::Options options;
    options.batchFiles = isFolder ? settings.batchFiles : 1;
    options.checks = &checks;
    options.ledger = &ledger;
    options.programFiles = &programFiles;
    options.restoreWithoutRecord = settings.restoreWithoutRecord;
    FileConverter converter(
        nameLog, store, password, stop, [&frontEnd](const FileReport& report) { frontEnd.OnFileDone(report); },
        options);
    if (isFolder) {
      ProcessFolder(jobPath, deleteSource, converter, frontEnd);
    } else if (isEncrypted) {
      converter.DecryptFile(jobPath, deleteSource);
    } else {
      converter.EncryptFile(jobPath, deleteSource);
    }
    if (stop.load()) {
      converter.Abandon();
    } else {
      converter.Commit();
    }
  }
  store.Fold();
}

JobDispatcher::JobDispatcher(JobFrontEnd& frontEnd, const JobSettings& settings)
    : frontEnd_(frontEnd), settings_(settings) {}

JobDispatcher::~JobDispatcher() { StopAndWait(); }

bool JobDispatcher::OnWorkerThread() const { return workerId_.load() == std::this_thread::get_id(); }

void JobDispatcher::DispatchJob(const Text& path) {
  if (path.empty()) return;
  // On the job's own thread the job has not ended, even once it has cleared the flag: joining
  // it there would be the thread waiting for itself.
  if (OnWorkerThread() || busy_.exchange(true)) {
    frontEnd_.ShowBusyMessage();
    return;
  }
  if (worker_.joinable()) worker_.join();  // the previous job has cleared the flag: it is ending
  workerId_.store(std::thread::id());
  jobPath_ = path;
  jobSettings_ = settings_;
  stop_.store(false);
  try {
    worker_ = std::thread([this] {
      workerId_.store(std::this_thread::get_id());
      RunJob(jobPath_, frontEnd_, jobSettings_, stop_);
      busy_.store(false);
      frontEnd_.SetTitle(Utf8(texts::kTitleDone));
    });
  } catch (...) {
    busy_.store(false);  // no thread: the request is dropped
  }
}

void JobDispatcher::StopAndWait() {
  stop_.store(true);
  if (OnWorkerThread()) return;
  if (worker_.joinable()) worker_.join();
  workerId_.store(std::thread::id());  // ended: its identity may be given to a new thread
}

}  // namespace qerith
