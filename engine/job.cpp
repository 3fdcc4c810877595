#include "engine/job.h"

#include "common/system_texts.h"
#include "engine/file_converter.h"
#include "engine/folder_walker.h"
#include "engine/job_front_end.h"
#include "engine/job_ledger.h"
#include "engine/name_log.h"
#include "engine/name_store.h"
#include "engine/path_parts.h"
#include "engine/program_files.h"
#include "platform/encoding.h"
#include "platform/files.h"

namespace qerith {

void RunJob(const Text& jobPath, JobFrontEnd& frontEnd, const JobSettings& settings, const std::atomic<bool>& stop) {
  const bool isFolder = platform::KindOfPath(jobPath) == platform::PathKind::Folder;
  const bool isEncrypted = !isFolder && IsEncryptedFileName(jobPath);
  frontEnd.SetTitle(std::string(texts::kTitleWorking));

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
    FileConverter converter(nameLog, store, password, stop,
                            [&frontEnd](const FileReport& report) { frontEnd.OnFileDone(report); }, options);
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

JobSettings ProgramJobSettings() {
  JobSettings settings;
  settings.logFilePath = LogFilePath;
  settings.password = &CurrentPassword;
  settings.programFiles = {SettingsDirectory + platform::SystemTextFromUtf8(texts::kSettingsFileName)};
  return settings;
}

JobDispatcher::JobDispatcher(JobFrontEnd& frontEnd) : frontEnd_(frontEnd) {}

JobDispatcher::~JobDispatcher() { StopAndWait(); }

void JobDispatcher::DispatchJob(const Text& path) {
  if (path.empty()) return;
  if (busy_.exchange(true)) {
    frontEnd_.ShowBusyMessage();
    return;
  }
  if (worker_.joinable()) worker_.join();  // the previous job has cleared the flag: it is ending
  jobPath_ = path;
  stop_.store(false);
  try {
    worker_ = std::thread([this] {
      RunJob(jobPath_, frontEnd_, ProgramJobSettings(), stop_);
      busy_.store(false);
      frontEnd_.SetTitle(std::string(texts::kTitleDone));
    });
  } catch (...) {
    busy_.store(false);  // no thread: the request is dropped
  }
}

void JobDispatcher::StopAndWait() {
  stop_.store(true);
  if (worker_.joinable()) worker_.join();
}

}  // namespace qerith
