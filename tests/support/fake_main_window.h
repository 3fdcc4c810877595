#pragma once
// Stand-ins for the window, the skin kit and the shell verb: they answer as a test tells them
// and write down what they were asked, in order.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/main_window_view.h"
#include "app/skin_format.h"
#include "app/skin_kit.h"
#include "common/system_texts.h"
#include "intake/shell_verb.h"

namespace qerith::test {

struct Shown {
  Utf8 title, text;
  bool operator==(const Shown&) const = default;
};

struct Notice {
  Utf8 text;
  unsigned type = 0;
  Utf8 title;
  int timeoutMs = 0;
  bool operator==(const Notice&) const = default;
};

struct PasswordQuestion {
  Utf8 title, prompt, confirmButton, cancelButton;
};

class FakeMainWindow final : public MainWindowView {
 public:
  // Answers, used in order; an exhausted list answers Cancel.
  std::deque<bool> okCancelAnswers;
  std::deque<std::optional<Utf8>> passwordAnswers;

  // What happened, in order ("alpha 210", "drops registered", "mark 1", ...).
  std::vector<std::string> calls;
  std::vector<Shown> messages, questions;
  std::vector<PasswordQuestion> passwordQuestions;
  std::vector<Notice> notices;
  bool mark = false;
  bool strongModeMark = false;  // of "强加密"
  DroppedPathsCallback dropCallback;

  // While held, a job stops when it reads the check box, until Release.
  void HoldJobs() {
    std::lock_guard<std::mutex> guard(lock_);
    held_ = true;
  }
  void ReleaseJobs() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      held_ = false;
    }
    changed_.notify_all();
  }
  void SetDeleteSource(bool ticked) {
    std::lock_guard<std::mutex> guard(lock_);
    deleteSource_ = ticked;
  }
  std::vector<Utf8> Titles() {
    std::lock_guard<std::mutex> guard(lock_);
    return titles_;
  }
  // What a job showed of its progress, in order: "show 37", "hide", "stop 1", "stop 0".
  std::vector<std::string> ProgressCalls() {
    std::lock_guard<std::mutex> guard(lock_);
    return progressCalls_;
  }
  // Runs what was posted to the window's thread so far, as that thread would; the number run.
  std::size_t RunPosted() {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard<std::mutex> guard(lock_);
      tasks.swap(posted_);
    }
    for (auto& task : tasks) task();
    return tasks.size();
  }
  // Waits until `title` has been set `times` times in all; false after 20 seconds.
  bool WaitForTitle(Utf8View title, int times = 1) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::seconds(20), [&] {
      int seen = 0;
      for (const auto& t : titles_) seen += t == title ? 1 : 0;
      return seen >= times;
    });
  }
  // Waits until jobs have ended `times` times in all, whatever their end title; false after 20
  // seconds.
  bool WaitForJobsToEnd(int times = 1) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::seconds(20), [&] {
      int seen = 0;
      for (const auto& t : titles_) {
        seen += t == texts::kTitleDone || t == texts::kTitleDoneWithFilesAmiss || t == texts::kTitleStopped ? 1 : 0;
      }
      return seen >= times;
    });
  }
  // Back to the state of a new window (the fake kit keeps writing into `calls`).
  void Reset() {
    okCancelAnswers.clear();
    passwordAnswers.clear();
    calls.clear();
    messages.clear();
    questions.clear();
    passwordQuestions.clear();
    notices.clear();
    mark = false;
    strongModeMark = false;
    dropCallback = nullptr;
    std::lock_guard<std::mutex> guard(lock_);
    titles_.clear();
    progressCalls_.clear();
    posted_.clear();
    deleteSource_ = true;
    held_ = false;
  }

  void SetTitle(const Utf8& title) override {
    {
      std::lock_guard<std::mutex> guard(lock_);
      titles_.push_back(title);
    }
    changed_.notify_all();
  }
  bool DeleteSourceChosen() override {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [this] { return !held_; });
    return deleteSource_;
  }
  bool ShellVerbMarked() override { return mark; }
  void SetShellVerbMark(bool on) override {
    mark = on;
    calls.push_back(std::string("mark ") + (on ? "1" : "0"));
  }
  bool StrongModeMarked() override { return strongModeMark; }
  void SetStrongModeMark(bool on) override { strongModeMark = on; }
  void ShowMessage(Utf8View title, Utf8View text) override {
    messages.push_back({Utf8(title), Utf8(text)});
    calls.push_back("message");
  }
  bool AskOkCancel(Utf8View title, Utf8View text) override {
    questions.push_back({Utf8(title), Utf8(text)});
    calls.push_back("question");
    if (okCancelAnswers.empty()) return false;
    bool answer = okCancelAnswers.front();
    okCancelAnswers.pop_front();
    return answer;
  }
  std::optional<Utf8> AskPassword(Utf8View title, Utf8View prompt, Utf8View confirmButton,
                                  Utf8View cancelButton) override {
    passwordQuestions.push_back({Utf8(title), Utf8(prompt), Utf8(confirmButton), Utf8(cancelButton)});
    calls.push_back("password dialog");
    if (passwordAnswers.empty()) return std::nullopt;
    auto answer = passwordAnswers.front();
    passwordAnswers.pop_front();
    return answer;
  }
  int TimedNotice(Utf8View text, unsigned type, Utf8View title, int timeoutMs) override {
    notices.push_back({Utf8(text), type, Utf8(title), timeoutMs});
    calls.push_back("notice");
    return kTimedNoticeTimedOut;
  }
  void SetWindowAlpha(int alpha) override { calls.push_back("alpha " + std::to_string(alpha)); }
  void RegisterDropReceiver(DroppedPathsCallback callback) override {
    dropCallback = std::move(callback);
    calls.push_back("drops registered");
  }
  void PostToWindowThread(std::function<void()> task) override {
    std::lock_guard<std::mutex> guard(lock_);
    posted_.push_back(std::move(task));
  }
  void ShowJobProgress(int percent) override { RecordProgress("show " + std::to_string(percent)); }
  void HideJobProgress() override { RecordProgress("hide"); }
  void SetStopAvailable(bool available) override { RecordProgress(available ? "stop 1" : "stop 0"); }

 private:
  void RecordProgress(std::string call) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      progressCalls_.push_back(std::move(call));
    }
    changed_.notify_all();
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Utf8> titles_;
  std::vector<std::string> progressCalls_;
  std::deque<std::function<void()>> posted_;
  bool deleteSource_ = true;
  bool held_ = false;
};

class FakeSkinKit final : public SkinKit {
 public:
  explicit FakeSkinKit(std::vector<std::string>& calls) : calls_(calls) {}
  void Apply(const Skin& skin) override {
    calls_.push_back("kit skin " + skin.name);
    applied = skin;
  }
  std::optional<Skin> applied;

 private:
  std::vector<std::string>& calls_;
};

class FakeShellVerb final : public ShellVerb {
 public:
  bool registerResult = true;
  bool writtenInPart = false;  // after a Register that failed
  bool removeResult = true;
  Utf8 failureText;                // what a failure tells
  std::vector<std::string> calls;  // "register <path>", "remove"
  bool Register(const Text& programPath) override {
    calls.push_back("register " + programPath);
    return registerResult;
  }
  bool WrittenInPart() const override { return writtenInPart; }
  bool Remove() override {
    calls.push_back("remove");
    return removeResult;
  }
  Utf8 FailureText() const override { return failureText; }
};

}  // namespace qerith::test
