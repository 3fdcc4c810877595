/*
 * Scripted doubles for three interfaces: a test loads answers first, runs the code under test,
 * then compares the recorded lists. An asking method records its question before it takes an
 * answer, so a question with no answer left still shows up. In the window, one mutex guards the
 * titles, the delete-source choice and the hold flag, which a job thread and the test may share.
 * The other members have no lock and must not be used from two threads at once.
 */
#pragma once
// Stand-ins for the window, the skin kit and the shell verb: they answer as a test tells them
// and write down what they were asked, in order.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/main_window_view.h"
#include "app/skin_format.h"
#include "app/skin_kit.h"
#include "intake/shell_verb.h"

namespace qerith::test {

struct Shown {
  std::string title, text;
  bool operator==(const Shown&) const = default;
};

struct Notice {
  std::string text;
  unsigned type = 0;
  std::string title;
  int timeoutMs = 0;
  bool operator==(const Notice&) const = default;
};

// Unlike the two records above it has no equality operator, so a test compares its fields one by
// one.
struct PasswordQuestion {
  std::string title, prompt, confirmButton, cancelButton;
};

class FakeMainWindow final : public MainWindowView {
 public:
  // Answers, used in order; an exhausted list answers Cancel.
  std::deque<bool> okCancelAnswers;
  // An entry of nullopt is a cancelled dialog; an empty string is an empty password that was
  // confirmed.
  std::deque<std::optional<std::string>> passwordAnswers;

  // What happened, in order ("alpha 210", "drops registered", "mark 1", ...).
  std::vector<std::string> calls;
  // `calls` holds just "message" or "question" for these; the wording is kept here, in the same
  // order.
  std::vector<Shown> messages, questions;
  std::vector<PasswordQuestion> passwordQuestions;
  std::vector<Notice> notices;
  bool mark = false;
  // Kept so that a test can play a drop by calling it; null until RegisterDropReceiver runs.
  DroppedPathCallback dropCallback;

  // While held, a job stops when it reads the check box, until Release.
  void HoldJobs() {
    std::lock_guard<std::mutex> guard(lock_);
    held_ = true;
  }
  void ReleaseJobs() {
    {
      // The inner scope frees the mutex before the notification, so a woken thread can take it at
      // once.
      std::lock_guard<std::mutex> guard(lock_);
      held_ = false;
    }
    changed_.notify_all();
  }
  void SetDeleteSource(bool ticked) {
    // No notification is needed, as no wait depends on this value. A held job reads it after its
    // release, so a change made during the hold still counts.
    std::lock_guard<std::mutex> guard(lock_);
    deleteSource_ = ticked;
  }
  std::vector<std::string> Titles() {
    std::lock_guard<std::mutex> guard(lock_);
    return titles_;
  }
  // Waits until `title` has been set `times` times in all; false after 20 seconds.
  bool WaitForTitle(const std::string& title, int times = 1) {
    std::unique_lock<std::mutex> guard(lock_);
    // The whole list is recounted at each wake-up, so titles set before the call count too: with
    // "A", "B", "A" already set, waiting for "A" twice returns true at once.
    return changed_.wait_for(guard, std::chrono::seconds(20), [&] {
      int seen = 0;
      for (const auto& t : titles_) seen += t == title ? 1 : 0;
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
    dropCallback = nullptr;
    std::lock_guard<std::mutex> guard(lock_);
    titles_.clear();
    deleteSource_ = true;
    held_ = false;
  }

  void SetTitle(const std::string& title) override {
    {
      std::lock_guard<std::mutex> guard(lock_);
      titles_.push_back(title);
    }
    changed_.notify_all();
  }
  bool DeleteSourceChosen() override {
    std::unique_lock<std::mutex> guard(lock_);
    // The wait gives up the mutex while it blocks, so the test can still read titles and release
    // the job.
    changed_.wait(guard, [this] { return !held_; });
    return deleteSource_;
  }
  bool ShellVerbMarked() override { return mark; }
  void SetShellVerbMark(bool on) override {
    mark = on;
    calls.push_back(std::string("mark ") + (on ? "1" : "0"));
  }
  void ShowMessage(std::string_view title, std::string_view text) override {
    messages.push_back({std::string(title), std::string(text)});
    calls.push_back("message");
  }
  bool AskOkCancel(std::string_view title, std::string_view text) override {
    questions.push_back({std::string(title), std::string(text)});
    calls.push_back("question");
    if (okCancelAnswers.empty()) return false;
    bool answer = okCancelAnswers.front();
    okCancelAnswers.pop_front();
    return answer;
  }
  std::optional<std::string> AskPassword(std::string_view title, std::string_view prompt,
                                         std::string_view confirmButton, std::string_view cancelButton) override {
    passwordQuestions.push_back(
        {std::string(title), std::string(prompt), std::string(confirmButton), std::string(cancelButton)});
    calls.push_back("password dialog");
    if (passwordAnswers.empty()) return std::nullopt;
    auto answer = passwordAnswers.front();
    passwordAnswers.pop_front();
    return answer;
  }
  int TimedNotice(std::string_view text, unsigned type, std::string_view title, int timeoutMs) override {
    notices.push_back({std::string(text), type, std::string(title), timeoutMs});
    calls.push_back("notice");
    // Answers at once as if the time had run out, without waiting for timeoutMs.
    return kTimedNoticeTimedOut;
  }
  void SetWindowAlpha(int alpha) override { calls.push_back("alpha " + std::to_string(alpha)); }
  void RegisterDropReceiver(DroppedPathCallback callback) override {
    dropCallback = std::move(callback);
    calls.push_back("drops registered");
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> titles_;
  bool deleteSource_ = true;
  bool held_ = false;
};

class FakeSkinKit final : public SkinKit {
 public:
  // The list is held by reference and must outlive the kit. Given the window's `calls`, it shows
  // skin and window steps in one common order.
  explicit FakeSkinKit(std::vector<std::string>& calls) : calls_(calls) {}
  void Apply(const Skin& skin) override {
    calls_.push_back("kit skin " + skin.name);
    applied = skin;
  }
  // Holds just the latest skin; empty until the first Apply.
  std::optional<Skin> applied;

 private:
  std::vector<std::string>& calls_;
};

class FakeShellVerb final : public ShellVerb {
 public:
  // These set the answers alone: a call that returns false is still recorded.
  bool registerResult = true;
  bool removeResult = true;
  std::vector<std::string> calls;  // "register <path>", "remove"
  bool Register(const Text& programPath) override {
    calls.push_back("register " + programPath);
    return registerResult;
  }
  bool Remove() override {
    calls.push_back("remove");
    return removeResult;
  }
};

}  // namespace qerith::test
