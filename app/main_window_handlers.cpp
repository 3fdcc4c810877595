#include "app/main_window_handlers.h"

#include <utility>

#include "age/secret.h"
#include "app/instance_channel.h"
#include "app/main_window_view.h"
#include "app/own_age_key.h"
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
#include "text/wipe.h"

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

void Wipe(std::optional<Utf8>& entered) {
  if (entered) WipeBytes(entered->data(), entered->size());
  entered.reset();
}

// The passphrase for a new key, asked twice; nullopt when the user cancelled or the two differ
// (then said so).
std::optional<age::SecretText> AskNewKeyPassphrase(MainWindowView& window) {
  auto first = window.AskPassword(texts::kAgeKeyDialogTitle, texts::kAgeKeyNewPrompt, texts::kPasswordConfirmButton,
                                  texts::kPasswordCancelButton);
  if (!first) return std::nullopt;
  if (first->empty()) {
    window.ShowMessage(texts::kNoticeTitle, texts::kAgeKeyEmpty);
    return std::nullopt;
  }
  auto again = window.AskPassword(texts::kAgeKeyDialogTitle, texts::kAgeKeyAgainPrompt, texts::kPasswordConfirmButton,
                                  texts::kPasswordCancelButton);
  const bool same = again && *again == *first;
  const bool asked = again.has_value();
  Wipe(again);
  std::optional<age::SecretText> secret;
  if (same) {
    secret.emplace(first->size());
    if (!secret->Append(std::string_view(reinterpret_cast<const char*>(first->data()), first->size()))) secret.reset();
  }
  Wipe(first);
  if (asked && !same) window.ShowMessage(texts::kNoticeTitle, texts::kAgeKeyDiffer);
  return secret;
}

Utf8 Described(const age::Status& status) { return platform::Utf8FromSystemText(status.Describe()); }

}  // namespace

MainWindowHandlers::MainWindowHandlers(Program& program, MainWindowView& window, SkinKit& skinKit, ShellVerb& shellVerb,
                                       JobDispatcher& dispatcher, std::vector<Text> commandLineArguments)
    : program_(program),
      window_(window),
      skinKit_(skinKit),
      shellVerb_(shellVerb),
      dispatcher_(dispatcher),
      commandLineArguments_(std::move(commandLineArguments)),
      ageKeys_(program.Crypto(), program.AgeKeyFilePath(),
               [&window](const std::atomic<bool>& stop) { return AskKeyPassphraseOnWindow(window, stop); }) {}

MainWindowHandlers::~MainWindowHandlers() {
  if (keyMaker_.joinable()) keyMaker_.join();
  // Later jobs get no keys of these handlers (the jobs that had them ended with the window).
  if (program_.Jobs().age.keys == &ageKeys_) program_.SetAgeJobs(AgeJobSettings());
}

OwnAgeKey MainWindowHandlers::OwnKey() const {
  return OwnAgeKey(program_.Crypto(), program_.AgeKeyFilePath(), program_.AgeRecipientFilePath());
}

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
  const bool strong = program_.ReadSetting(Native(texts::kKeyStrongMode)) == Native(texts::kTrue);
  age::Status unusable;
  const bool applied = ApplyStrongMode(strong, unusable);
  window_.SetStrongModeMark(applied && strong);
  // The setting stays, so that the mode comes back at a start that can read the key again; until
  // then a dropped file becomes a ".dlx" file, which whoever turned the mode on must be told.
  if (!applied) window_.ShowMessage(texts::kNoticeTitle, Utf8(texts::kAgeKeyUnusable) + Described(unusable));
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
         Utf8(texts::kHelpNameLogEnd) + Utf8(texts::kHelpStrongMode) +
         platform::Utf8FromSystemText(program.AgeKeyFilePath()) + Utf8(texts::kHelpStrongModeEnd) +
         Utf8(texts::kHelpVersions);
}

bool MainWindowHandlers::ApplyStrongMode(bool on, age::Status& problem) {
  AgeJobSettings age;
  if (program_.Crypto().Ready()) {
    age.library = &program_.Crypto();
    age.keys = &ageKeys_;
  } else if (on) {
    problem = program_.Crypto().Readiness();
  }
  if (on && age.library != nullptr) {
    auto recipient = OwnKey().Recipient();
    if (recipient.ok()) {
      age.encrypt = true;
      age.recipients = {*recipient};
    } else {
      problem = recipient.status();
    }
  }
  const bool applied = age.encrypt == on;
  program_.SetAgeJobs(std::move(age));
  return applied;
}

bool MainWindowHandlers::SetStrongMode(bool on) {
  age::Status problem;
  const bool applied = ApplyStrongMode(on, problem);
  const bool marked = on && applied;
  if (!program_.WriteSetting(Native(texts::kKeyStrongMode), Native(marked ? texts::kTrue : texts::kFalse))) {
    // The mark follows the setting, which the next start reads.
    ApplyStrongMode(window_.StrongModeMarked(), problem);
    window_.ShowMessage(texts::kNoticeTitle, Utf8(texts::kShellVerbFailedPrefix) +
                                                 platform::Utf8FromSystemText(program_.Settings().Path()) + u8": " +
                                                 Utf8(texts::kEntryNotWritten));
    return false;
  }
  window_.SetStrongModeMark(marked);
  if (!applied) window_.ShowMessage(texts::kNoticeTitle, Utf8(texts::kAgeKeyUnusable) + Described(problem));
  return marked == on;
}

void MainWindowHandlers::OnToggleStrongMode() {
  if (makingKey_) return;  // the key on its way turns the mode on
  if (window_.StrongModeMarked()) {
    SetStrongMode(false);
    return;
  }
  if (!program_.Crypto().Ready()) {
    window_.ShowMessage(texts::kNoticeTitle, Utf8(texts::kAgeKeyNotMade) + Described(program_.Crypto().Readiness()));
    return;
  }
  if (OwnKey().Exists()) {
    SetStrongMode(true);
    return;
  }
  std::optional<age::SecretText> passphrase = AskNewKeyPassphrase(window_);
  if (!passphrase) return;
  // Making the key derives its protection from the passphrase, which takes a while: the window
  // goes on meanwhile.
  makingKey_ = true;
  keyMaker_ = std::thread([this, secret = std::move(*passphrase)] {
    const age::Status made = OwnKey().Create(secret.view());
    window_.PostToWindowThread([this, alive = std::weak_ptr<int>(alive_), made] {
      if (alive.lock()) OnOwnKeyMade(made);
    });
  });
}

void MainWindowHandlers::OnOwnKeyMade(const age::Status& made) {
  if (keyMaker_.joinable()) keyMaker_.join();
  makingKey_ = false;
  if (!made.ok()) {
    window_.ShowMessage(texts::kNoticeTitle, Utf8(texts::kAgeKeyNotMade) + Described(made));
    return;
  }
  if (!SetStrongMode(true)) return;
  window_.ShowMessage(
      texts::kImportantTitle,
      Utf8(texts::kAgeKeyMade) + platform::Utf8FromSystemText(OwnKey().IdentityFile()) + Utf8(texts::kAgeKeyMadeEnd));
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
