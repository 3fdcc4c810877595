// Jobs: what a path becomes, the titles a job shows, and one job at a time.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <thread>

#include "common/program_values.h"
#include "common/system_texts.h"
#include "engine/job.h"
#include "engine/name_log_codec.h"
#include "support/fake_front_end.h"
#include "support/temp_folder.h"

namespace qerith {
namespace {

using test::Exists;
using test::FakeFrontEnd;
using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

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

TEST_F(JobTest, FolderJobShowsProgressAfterEachFile) {
  WriteFile(folder / "a.txt", "a");
  WriteFile(folder / "sub/b.txt", "b");
  FakeFrontEnd frontEnd(true);
  Run(folder.text(), frontEnd);
  EXPECT_EQ(frontEnd.titles, (std::vector<Utf8>{u8"正在处理中..... ", u8"当前进度: 1:2", u8"当前进度: 2:2"}));
  EXPECT_TRUE(Exists(folder / "a.txt.dlx"));
  EXPECT_TRUE(Exists(folder / "sub/b.txt.dlx"));
  EXPECT_FALSE(Exists(folder / "a.txt"));

  // The same folder again restores everything.
  FakeFrontEnd again(true);
  Run(folder.text(), again);
  EXPECT_EQ(ReadFile(folder / "a.txt"), "a");
  EXPECT_EQ(ReadFile(folder / "sub/b.txt"), "b");
  EXPECT_FALSE(Exists(folder / "a.txt.dlx"));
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
  void WaitUntilStarted() {
    std::unique_lock<std::mutex> lock(gate_);
    changed_.wait(lock, [this] { return started_; });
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
  frontEnd.WaitUntilStarted();
  EXPECT_TRUE(dispatcher.Busy());
  dispatcher.DispatchJob(folder / "b.txt");
  EXPECT_EQ(frontEnd.busyMessages, 1);
  frontEnd.Open();
  while (dispatcher.Busy()) std::this_thread::yield();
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
  while (next.Busy()) std::this_thread::yield();
  next.StopAndWait();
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
  while (dispatcher.Busy()) std::this_thread::yield();
  dispatcher.StopAndWait();
  EXPECT_EQ(frontEnd.busyMessages, 2);
  EXPECT_TRUE(Exists(folder / "a.txt.dlx"));
  EXPECT_FALSE(Exists(folder / "b.txt.dlx"));

  // Stopping from the job's own thread asks the job to stop and returns; the job converts
  // nothing more, and the window's thread waits for it as usual.
  frontEnd.onLastTitle = nullptr;
  frontEnd.onFirstTitle = [&] { dispatcher.StopAndWait(); };
  dispatcher.DispatchJob(folder / "b.txt");
  while (dispatcher.Busy()) std::this_thread::yield();
  dispatcher.StopAndWait();
  EXPECT_TRUE(Exists(folder / "b.txt"));
  EXPECT_FALSE(Exists(folder / "b.txt.dlx"));

  // The dispatcher goes on as before: the next request from the window's thread is converted.
  frontEnd.onFirstTitle = nullptr;
  dispatcher.DispatchJob(folder / "c.txt");
  while (dispatcher.Busy()) std::this_thread::yield();
  dispatcher.StopAndWait();
  EXPECT_TRUE(Exists(folder / "c.txt.dlx"));
  EXPECT_EQ(frontEnd.busyMessages, 2);
}

}  // namespace
}  // namespace qerith
