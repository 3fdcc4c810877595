#include "app/main_window_handlers.h"

#include <utility>

#include "app/instance_channel.h"
#include "app/main_window_view.h"
#include "app/program.h"
#include "app/skin.h"
#include "common/system_texts.h"
#include "engine/job.h"
#include "engine/name_store.h"
#include "intake/command_line.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/process.h"
#include "intake/shell_verb.h"

namespace qerith {
namespace {

Text Native(Utf8View utf8) { return platform::SystemTextFromUtf8(utf8); }

// What registering or removing the shell verb did: whether it went through whole, and whether
// anything of the verb is in place afterwards.
struct VerbChange {
  bool done = false;
  bool inPlace = false;
};

VerbChange ChangeShellVerb(ShellVerb& verb, bool on) {
  if (on) {
    const bool done = verb.Register(platform::ExecutablePath());
    return {done, done || verb.WrittenInPart()};
  }
  const bool done = verb.Remove();
  return {done, !done};
}

}  // namespace

MainWindowHandlers::MainWindowHandlers(Program& program, MainWindowView& window, SkinKit& skinKit, ShellVerb& shellVerb,
                                       JobDispatcher& dispatcher, std::vector<Text> commandLineArguments)
    : program_(program),
      window_(window),
      skinKit_(skinKit),
      shellVerb_(shellVerb),
      dispatcher_(dispatcher),
      commandLineArguments_(std::move(commandLineArguments)) {}

void MainWindowHandlers::OnMainWindowCreated() {
  SetSkin(kMainWindowSkin, skinKit_, program_);
  // The opacity comes before the drop registration: on Windows it replaces the window's
  // extended style, which the registration then extends.
  window_.SetWindowAlpha(kMainWindowAlpha);
  window_.RegisterDropReceiver([this](std::vector<Text> paths) { OnDroppedPaths(std::move(paths)); });
  program_.PrepareNameLog();
  window_.SetChecksFile(NameStore(program_.LogFilePath()).ChecksPath());
  program_.CurrentPassword().Set(DefaultPassword());
  window_.SetShellVerbMark(program_.ReadSetting(Native(texts::kKeyShellVerb)) == Native(texts::kTrue));
  if (window_.ShellVerbMarked()) ProcessCommandLine();
}

void MainWindowHandlers::OnClearLog() {
  if (!window_.AskOkCancel(texts::kImportantTitle, texts::kClearLogQuestion)) return;
  // The journal beside the log stays: it holds the records of jobs still running, or of runs
  // that stopped before folding them, whose sources may be gone already.
  const bool deleted = NameStore(program_.LogFilePath()).DeleteLog();
  window_.TimedNotice(deleted ? texts::kClearLogDone : texts::kClearLogFailed, 0, texts::kNoticeTitle,
                      kNoticeTimeoutMs);
}

void MainWindowHandlers::OnSetPassword() {
  if (!window_.AskOkCancel(texts::kImportantTitle, texts::kPasswordWarning)) return;
  auto entered = window_.AskPassword(texts::kPasswordDialogTitle, texts::kPasswordPrompt, texts::kPasswordConfirmButton,
                                     texts::kPasswordCancelButton);
  if (!entered) return;
  program_.CurrentPassword().Set(Native(*entered));
  window_.TimedNotice(texts::kPasswordSet, 0, texts::kNoticeTitle, kNoticeTimeoutMs);
}

Utf8 HelpText(const Program& program) {
  const Text logFile = program.NameLogFolder() + Native(texts::kLogFileName);
  return Utf8(texts::kHelpText) + Utf8(texts::kHelpNameLog) + platform::Utf8FromSystemText(logFile) +
         Utf8(texts::kHelpNameLogEnd) + Utf8(texts::kHelpVersions);
}

void MainWindowHandlers::OnShowHelp() { window_.ShowMessage(texts::kHelpTitle, HelpText(program_)); }

void MainWindowHandlers::OnToggleShellVerb() {
  const bool wasOn = window_.ShellVerbMarked();
  const bool on = !wasOn;
  const VerbChange change = ChangeShellVerb(shellVerb_, on);
  Utf8 failure = change.done ? Utf8() : shellVerb_.FailureText();
  // The setting and the mark say whether anything of the verb is in place: an entry of it
  // without the setting would start a program that ignores the path it is given.
  bool inPlace = change.inPlace;
  const bool saved =
      program_.WriteSetting(Native(texts::kKeyShellVerb), Native(inPlace ? texts::kTrue : texts::kFalse));
  if (!saved && inPlace != wasOn) {
    // The setting still says what it said: the verb goes back to that.
    inPlace = ChangeShellVerb(shellVerb_, wasOn).inPlace;
    failure = platform::Utf8FromSystemText(program_.Settings().Path()) + u8": " + Utf8(texts::kEntryNotWritten);
  }
  window_.SetShellVerbMark(inPlace);
  if (change.done && saved) {
    window_.ShowMessage(texts::kNoticeTitle, texts::kShellVerbSetOk);
  } else if (failure.empty()) {
    window_.ShowMessage(texts::kNoticeTitle, texts::kShellVerbSetFailed);
  } else {
    const bool partly = on && inPlace;
    window_.ShowMessage(texts::kNoticeTitle,
                        Utf8(partly ? texts::kShellVerbPartlyPrefix : texts::kShellVerbFailedPrefix) + failure);
  }
}

bool MainWindowHandlers::OnMainWindowClosing() {
  // A second request while the question is open waits for its answer.
  if (askingToClose_) return false;
  // Nothing more is taken while the user is asked: the answer covers what waits now.
  const std::size_t waiting = (channel_ != nullptr ? channel_->HoldWaiting() : 0) + dispatcher_.WaitingPaths();
  if (waiting == 0) return true;
  askingToClose_ = true;
  const bool drop = window_.AskOkCancel(texts::kImportantTitle, texts::kCloseWithWaitingPathsQuestion);
  askingToClose_ = false;
  if (channel_ != nullptr) {
    if (drop) {
      channel_->DropWaiting();
    } else {
      channel_->DeliverWaiting();
    }
  }
  return drop;
}

void MainWindowHandlers::OnMainWindowDestroying() {
  if (window_.ShellVerbMarked()) shellVerb_.Register(platform::ExecutablePath());
  dispatcher_.StopAndWait();
}

void MainWindowHandlers::ProcessCommandLine() {
  if (commandLineArguments_.empty()) return;
  dispatcher_.DispatchJob(CommandLinePath(commandLineArguments_));
}

void MainWindowHandlers::OnDroppedPaths(std::vector<Text> paths) { dispatcher_.DispatchJob(std::move(paths)); }

void MainWindowHandlers::OnDroppedPath(const char* path) { OnDroppedPaths({path != nullptr ? Text(path) : Text()}); }

bool MainWindowHandlers::OnHandedOverPaths(std::vector<Text> paths) { return dispatcher_.QueueJob(std::move(paths)); }

void MainWindowHandlers::ListenTo(InstanceChannel& channel) {
  channel_ = &channel;
  channel.Listen([this](std::vector<Text> paths) { return OnHandedOverPaths(std::move(paths)); });
}

void MainWindowHandlers::StopListening() {
  if (channel_ != nullptr) channel_->Listen(nullptr);
  channel_ = nullptr;
}

void MainWindowHandlers::OnStopJob() { dispatcher_.RequestStop(); }

}  // namespace qerith
