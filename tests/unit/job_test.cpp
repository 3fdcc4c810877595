// Jobs: what a path becomes, the titles a job shows, and one job at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <thread>

#include "common/program_values.h"
#include "common/system_texts.h"
#include "engine/job.h"
#include "engine/name_log_codec.h"
#include "platform/paths.h"
#include "support/fake_front_end.h"
#include "support/temp_folder.h"

namespace qerith {
namespace {

using test::Exists;
using test::FakeFrontEnd;
using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

// Waits until the dispatcher has no job left, a minute at most: a job that never ends fails the
// test instead of holding it.
::testing::AssertionResult Idle(const JobDispatcher& dispatcher) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (dispatcher.Busy()) {
    if (std::chrono::steady_clock::now() > giveUp) return ::testing::AssertionFailure() << "the job never ended";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return ::testing::AssertionSuccess();
}

class JobTest : public ::testing::Test {
 protected:
  JobTest() { password.Set("30516948"); }
  const JobSettings& Settings() {
    settings_.logFilePath = logs / "log.ini";
    settings_.password = &password;
    return settings_;
  }
  void Run(const Text& path, FakeFrontEnd& frontEnd) { RunJob(path, frontEnd, Settings(), stop); }
  TempFolder folder;
  TempFolder logs;
  PasswordSlot password;
  JobSettings settings_;
  std::atomic<bool> stop{false};
};

TEST_F(JobTest, FolderJobTellsItsProgressFromNoneToAll) {
  WriteFile(folder / "a.txt", "a");
  WriteFile(folder / "sub/b.txt", "bb");
  FakeFrontEnd frontEnd(true);
  Run(folder.text(), frontEnd);
  EXPECT_EQ(frontEnd.titles, (std::vector<Utf8>{u8"正在处理中..... "}));
  ASSERT_GE(frontEnd.progress.size(), 2u);
  EXPECT_EQ(frontEnd.progress.front(), (JobProgress{0, 3, 0, 2}));
  EXPECT_EQ(frontEnd.progress.back(), (JobProgress{3, 3, 2, 2}));
  for (std::size_t n = 1; n < frontEnd.progress.size(); ++n) {
    EXPECT_GE(frontEnd.progress[n].bytesDone, frontEnd.progress[n - 1].bytesDone);
  }
  EXPECT_TRUE(Exists(folder / "a.txt.dlx"));
  EXPECT_TRUE(Exists(folder / "sub/b.txt.dlx"));
  EXPECT_FALSE(Exists(folder / "a.txt"));

  // The same folder again restores everything.
  FakeFrontEnd again(true);
  Run(folder.text(), again);
  EXPECT_EQ(ReadFile(folder / "a.txt"), "a");
  EXPECT_EQ(ReadFile(folder / "sub/b.txt"), "bb");
  EXPECT_FALSE(Exists(folder / "a.txt.dlx"));
}

TEST_F(JobTest, TheItemsOfOneRequestAreOneJobInTheirOrder) {
  WriteFile(folder / "one.txt", "1");
  WriteFile(folder / "box/two.txt", "22");
  WriteFile(folder / "three.txt", "333");
  FakeFrontEnd frontEnd(true);
  RunJob({folder / "one.txt", folder / "box", "", folder / "three.txt"}, frontEnd, Settings(), stop);
  std::vector<Text> order;
  for (const FileReport& report : frontEnd.reports) {
    EXPECT_EQ(report.outcome, FileOutcome::Encrypted) << report.path;
    order.push_back(report.path);
  }
  const Text inBox = folder / "box" + platform::kPathSeparator + "two.txt";  // as the folder walk joins it
  EXPECT_EQ(order, (std::vector<Text>{folder / "one.txt", inBox, folder / "three.txt"}));
  // One title at the start, and a progress that counts every file of every item.
  EXPECT_EQ(frontEnd.titles, (std::vector<Utf8>{u8"正在处理中..... "}));
  EXPECT_EQ(frontEnd.progress.front(), (JobProgress{0, 6, 0, 3}));
  EXPECT_EQ(frontEnd.progress.back(), (JobProgress{6, 6, 3, 3}));

  // All three come back in one job too.
  FakeFrontEnd again(true);
  RunJob({folder / "one.txt.dlx", folder / "box", folder / "three.txt.dlx"}, again, Settings(), stop);
  EXPECT_EQ(ReadFile(folder / "one.txt"), "1");
  EXPECT_EQ(ReadFile(folder / "box/two.txt"), "22");
  EXPECT_EQ(ReadFile(folder / "three.txt"), "333");
}

TEST_F(JobTest, UpperCaseDlxIsEncryptedAgain) {
  WriteFile(folder / "x.DLX", "x");
  FakeFrontEnd frontEnd(false);
  Run(folder / "x.DLX", frontEnd);
  EXPECT_TRUE(Exists(folder / "x.DLX.dlx"));
  EXPECT_TRUE(Exists(folder / "x.DLX"));
}

TEST_F(JobTest, FilesAndFoldersAreToldApartByWhatTheyAre) {
  WriteFile(folder / "README", "no extension");
  WriteFile(folder / "photos.old/p.jpg", "photo");
  FakeFrontEnd frontEnd(true);
  Run(folder / "README", frontEnd);
  EXPECT_TRUE(Exists(folder / "README.dlx"));
  Run(folder / "photos.old", frontEnd);
  EXPECT_TRUE(Exists(folder / "photos.old/p.jpg.dlx"));
  EXPECT_FALSE(Exists(folder / "photos.old.dlx"));
}

TEST_F(JobTest, AJobThatConvertsNothingStillLeavesALog) {
  std::filesystem::create_directories(folder.path() / "empty");
  FakeFrontEnd frontEnd;
  Run(folder / "empty", frontEnd);
  EXPECT_EQ(frontEnd.titles, (std::vector<Utf8>{u8"正在处理中..... "}));
  EXPECT_EQ(ReadFile(logs / "log.ini"), LogTag());
}

TEST_F(JobTest, FilesWrittenByTheJobAreNotConvertedAgain) {
  WriteFile(folder / "a.txt", "a");
  FakeFrontEnd frontEnd(false);
  Run(folder.text(), frontEnd);
  ASSERT_EQ(frontEnd.reports.size(), 1u);
  EXPECT_FALSE(Exists(folder / "a.txt.dlx.dlx"));
}

// A front end whose first title blocks until the test lets it go, to hold a job running.
class GatedFrontEnd : public FakeFrontEnd {
 public:
  void SetTitle(const Utf8& title) override {
    FakeFrontEnd::SetTitle(title);
    if (title == texts::kTitleWorking) {
      std::unique_lock<std::mutex> lock(gate_);
      started_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return open_; });
    }
  }
  // Whether the job reached its first title within a minute; if not, the gate opens, so that a
  // late job cannot hold the test's end.
  bool WaitUntilStarted() {
    std::unique_lock<std::mutex> lock(gate_);
    if (changed_.wait_for(lock, std::chrono::minutes(1), [this] { return started_; })) return true;
    open_ = true;
    changed_.notify_all();
    return false;
  }
  void Open() {
    std::lock_guard<std::mutex> lock(gate_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex gate_;
  std::condition_variable changed_;
  bool started_ = false;
  bool open_ = false;
};

TEST_F(JobTest, ASecondRequestWhileAJobRunsGetsTheBusyMessage) {
  WriteFile(folder / "a.txt", "a");
  WriteFile(folder / "b.txt", "b");
  GatedFrontEnd frontEnd;
  JobDispatcher dispatcher(frontEnd, Settings());
  dispatcher.DispatchJob(folder / "a.txt");
  ASSERT_TRUE(frontEnd.WaitUntilStarted());
  EXPECT_TRUE(dispatcher.Busy());
  dispatcher.DispatchJob(folder / "b.txt");
  EXPECT_EQ(frontEnd.busyMessages, 1);
  frontEnd.Open();
  ASSERT_TRUE(Idle(dispatcher));
  dispatcher.StopAndWait();
  EXPECT_TRUE(Exists(folder / "a.txt.dlx"));
  EXPECT_FALSE(Exists(folder / "b.txt.dlx"));
  EXPECT_EQ(frontEnd.titles.back(), u8"当前已经全部处理完毕 ");

  // Once it has ended, a new request starts a new job; an empty one starts none.
  FakeFrontEnd second;
  JobDispatcher next(second, Settings());
  next.DispatchJob("");
  EXPECT_FALSE(next.Busy());
  next.DispatchJob(folder / "b.txt");
  ASSERT_TRUE(Idle(next));
  next.StopAndWait();
  EXPECT_TRUE(Exists(folder / "b.txt.dlx"));
}

TEST_F(JobTest, HandedOverRequestsWaitTheirTurnWithoutAMessage) {
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}) WriteFile(folder / name, name);
  GatedFrontEnd frontEnd;
  JobDispatcher dispatcher(frontEnd, Settings());
  dispatcher.DispatchJob(folder / "a.txt");
  ASSERT_TRUE(frontEnd.WaitUntilStarted());
  EXPECT_TRUE(dispatcher.QueueJob({folder / "b.txt"}));
  EXPECT_TRUE(dispatcher.QueueJob({folder / "c.txt", folder / "d.txt"}));
  EXPECT_TRUE(dispatcher.QueueJob({""}));  // nothing to do: no job
  EXPECT_EQ(dispatcher.WaitingPaths(), 3u);
  // A user's drop while jobs wait still gets the busy message.
  dispatcher.DispatchJob({folder / "e.txt"});
  EXPECT_EQ(frontEnd.busyMessages, 1);
  frontEnd.Open();
  ASSERT_TRUE(Idle(dispatcher));
  dispatcher.StopAndWait();
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) EXPECT_TRUE(Exists(folder / name + ".dlx")) << name;
  EXPECT_FALSE(Exists(folder / "e.txt.dlx"));
  EXPECT_EQ(frontEnd.busyMessages, 1);
  // Three jobs, each begun and ended, each ending with its title.
  EXPECT_EQ(frontEnd.events, (std::vector<std::string>{"started", "ended", "started", "ended", "started", "ended"}));
  EXPECT_EQ(std::count(frontEnd.titles.begin(), frontEnd.titles.end(), Utf8(texts::kTitleDone)), 3);
  ASSERT_EQ(frontEnd.reports.size(), 4u);
  EXPECT_EQ(frontEnd.reports[2].path, folder / "c.txt");
  EXPECT_EQ(frontEnd.reports[3].path, folder / "d.txt");
}

TEST_F(JobTest, AStopEndsTheRunningJobDropsTheWaitingOnesAndLeavesTheDispatcherReady) {
  WriteFile(folder / "a.txt", "a");
  WriteFile(folder / "b.txt", "b");
  GatedFrontEnd frontEnd;
  JobDispatcher dispatcher(frontEnd, Settings());
  dispatcher.DispatchJob(folder / "a.txt");
  ASSERT_TRUE(frontEnd.WaitUntilStarted());
  EXPECT_TRUE(dispatcher.QueueJob({folder / "b.txt"}));
  dispatcher.RequestStop();  // returns at once: the job is still held at its first title
  EXPECT_EQ(dispatcher.WaitingPaths(), 0u);
  EXPECT_TRUE(dispatcher.Busy());
  frontEnd.Open();
  ASSERT_TRUE(Idle(dispatcher));
  EXPECT_EQ(ReadFile(folder / "a.txt"), "a");
  EXPECT_FALSE(Exists(folder / "a.txt.dlx"));
  EXPECT_FALSE(Exists(folder / "b.txt.dlx"));
  EXPECT_EQ(frontEnd.events, (std::vector<std::string>{"started", "ended"}));
  // Found by a user's walk: a stopped job's title said all was done.
  EXPECT_EQ(frontEnd.titles.back(), Utf8(texts::kTitleStopped));

  // The next request runs as usual.
  dispatcher.DispatchJob(folder / "b.txt");
  ASSERT_TRUE(Idle(dispatcher));
  dispatcher.StopAndWait();
  EXPECT_TRUE(Exists(folder / "b.txt.dlx"));
}

// A front end that calls back into the dispatcher from the job's own thread, as a window of
// that thread would when the job's waits handle its messages: with the first title, and with
// the last, which comes once the job has cleared the busy flag.
class ReenteringFrontEnd : public FakeFrontEnd {
 public:
  void SetTitle(const Utf8& title) override {
    FakeFrontEnd::SetTitle(title);
    if (title == texts::kTitleWorking && onFirstTitle) onFirstTitle();
    if (title == texts::kTitleDone && onLastTitle) onLastTitle();
  }
  std::function<void()> onFirstTitle, onLastTitle;
};

TEST_F(JobTest, TheDispatcherNeverWaitsForTheJobOnTheJobsOwnThread) {
  WriteFile(folder / "a.txt", "a");
  WriteFile(folder / "b.txt", "b");
  WriteFile(folder / "c.txt", "c");
  ReenteringFrontEnd frontEnd;
  JobDispatcher dispatcher(frontEnd, Settings());

  // A request from the job's own thread finds its job running, also once the flag is clear.
  frontEnd.onFirstTitle = [&] { dispatcher.DispatchJob(folder / "b.txt"); };
  frontEnd.onLastTitle = [&] { dispatcher.DispatchJob(folder / "b.txt"); };
  dispatcher.DispatchJob(folder / "a.txt");
  ASSERT_TRUE(Idle(dispatcher));
  dispatcher.StopAndWait();
  EXPECT_EQ(frontEnd.busyMessages, 2);
  EXPECT_TRUE(Exists(folder / "a.txt.dlx"));
  EXPECT_FALSE(Exists(folder / "b.txt.dlx"));

  // Stopping from the job's own thread asks the job to stop and returns; the job converts
  // nothing more, and the window's thread waits for it as usual.
  frontEnd.onLastTitle = nullptr;
  frontEnd.onFirstTitle = [&] { dispatcher.StopAndWait(); };
  dispatcher.DispatchJob(folder / "b.txt");
  ASSERT_TRUE(Idle(dispatcher));
  dispatcher.StopAndWait();
  EXPECT_TRUE(Exists(folder / "b.txt"));
  EXPECT_FALSE(Exists(folder / "b.txt.dlx"));

  // The dispatcher goes on as before: the next request from the window's thread is converted.
  frontEnd.onFirstTitle = nullptr;
  dispatcher.DispatchJob(folder / "c.txt");
  ASSERT_TRUE(Idle(dispatcher));
  dispatcher.StopAndWait();
  EXPECT_TRUE(Exists(folder / "c.txt.dlx"));
  EXPECT_EQ(frontEnd.busyMessages, 2);
}

}  // namespace
}  // namespace qerith
