// The channel between the programs of one user: paths that reach the serving program in
// batches, confirmed only once taken; a window that goes or stops answering before taking them;
// relative paths; and the programs and windows of other users, which never meet. Under Wine
// every process has the same user, so another user is one that a channel is told to expect.
#include "app/win32/win32_instance_channel.h"

#include <gtest/gtest.h>

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/hand_over_message.h"
#include "gui_test_support.h"

namespace qerith::win32 {
namespace {

using test::Clock;
using test::OtherThread;

// A name of this test alone, so that no program of the prefix's user answers.
std::wstring TestName(const wchar_t* name) {
  return std::wstring(L"S-1-test-") + name + L"-" + std::to_wstring(GetCurrentProcessId());
}

// A user that no process of the prefix runs as.
const std::wstring kOtherUser = L"S-1-5-21-1004336348-1177238915-682003330-1001";

constexpr int kTaken = static_cast<int>(HandOverOutcome::kTaken);
constexpr int kNotTaken = static_cast<int>(HandOverOutcome::kNotTaken);

// A later program, on a thread of its own, that hands `paths` over; its outcome lands in `outcome`.
std::function<void()> HandingOver(std::wstring name, std::vector<Text> paths, std::atomic<int>& outcome,
                                  std::wstring user = UserIdentity(), int waitMs = 10000) {
  return [name = std::move(name), paths = std::move(paths), &outcome, user = std::move(user), waitMs] {
    Win32InstanceChannel channel(name, user, waitMs);
    outcome = static_cast<int>(channel.HandOver(paths));
  };
}

// Connects to a channel's pipe as a program would, without any check of its own, writes
// `bytes` and waits for the window: 1 when it answered anything before it ended the
// connection, 0 when it only ended it, -1 when there was no pipe.
int WriteRaw(const std::wstring& pipeName, const std::string& bytes) {
  HANDLE pipe = CreateFileW(pipeName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) return -1;
  DWORD done = 0;
  WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
  char answer = 0;
  const bool answered = ReadFile(pipe, &answer, 1, &done, nullptr) && done == 1;
  CloseHandle(pipe);
  return answered ? 1 : 0;
}

TEST(UserIdentityOfTheProcess, IsTheUsersSecurityIdentifier) {
  const std::wstring identity = UserIdentity();
  EXPECT_EQ(identity.rfind(L"S-1-", 0), 0u) << std::string(identity.begin(), identity.end());
}

class InstanceChannelTest : public ::testing::Test {
 protected:
  Win32InstanceChannel::PathsCallback Collect() {
    return [this](std::vector<Text> paths) {
      batches_.push_back(std::move(paths));
      return true;
    };
  }
  std::vector<std::vector<Text>> batches_;
};

TEST_F(InstanceChannelTest, PathsHandedOverTogetherComeAsOneBatchAndLaterOnesAsAnother) {
  const std::wstring name = TestName(L"batch");
  Win32InstanceChannel running(name);
  running.Listen(Collect());
  ASSERT_TRUE(running.Serving());
  ASSERT_NE(running.Window(), nullptr);
  EXPECT_FALSE(IsWindowVisible(running.Window()));

  // Three programs of one shell action: confirmed only once their paths are in the batch's job.
  std::atomic<int> one{-1}, two{-1}, three{-1};
  {
    OtherThread first(HandingOver(name, {"C:\\one.txt"}, one));
    OtherThread second(HandingOver(name, {"C:\\two.txt"}, two));
    OtherThread third(HandingOver(name, {"C:\\three"}, three));
    ASSERT_TRUE(test::PumpUntil([&] { return one != -1 && two != -1 && three != -1; }, 20000));
  }
  EXPECT_EQ(one.load(), kTaken);
  EXPECT_EQ(two.load(), kTaken);
  EXPECT_EQ(three.load(), kTaken);
  ASSERT_EQ(batches_.size(), 1u);
  std::vector<Text> batch = batches_[0];
  std::sort(batch.begin(), batch.end());
  EXPECT_EQ(batch, (std::vector<Text>{"C:\\one.txt", "C:\\three", "C:\\two.txt"}));

  std::atomic<int> later{-1};
  {
    OtherThread program(HandingOver(name, {"D:\\x", "\\\\server\\share\\y"}, later));
    ASSERT_TRUE(test::PumpUntil([&] { return later != -1; }, 20000));
  }
  EXPECT_EQ(later.load(), kTaken);
  ASSERT_EQ(batches_.size(), 2u);
  EXPECT_EQ(batches_[1], (std::vector<Text>{"D:\\x", "\\\\server\\share\\y"}));
}

TEST_F(InstanceChannelTest, TheWindowsOwnPathsLeadTheFirstBatchWithThoseOfProgramsStartedWithIt) {
  const std::wstring name = TestName(L"own");
  Win32InstanceChannel first(name);
  int arrivals = 0;
  first.SetArrivalAction([&] { ++arrivals; });
  EXPECT_EQ(first.HandOver({"C:\\own.txt"}), HandOverOutcome::kNotTaken);  // the first: it is the window
  EXPECT_TRUE(first.Serving());
  EXPECT_TRUE(first.DeliversOwnPaths());
  first.Listen(Collect());
  std::atomic<int> second{-1};
  {
    OtherThread program(HandingOver(name, {"C:\\second.txt"}, second));
    ASSERT_TRUE(test::PumpUntil([&] { return second != -1; }, 20000));
  }
  EXPECT_EQ(second.load(), kTaken);
  EXPECT_EQ(batches_, (std::vector<std::vector<Text>>{{"C:\\own.txt", "C:\\second.txt"}}));
  EXPECT_EQ(arrivals, 1);  // others' paths: the window comes back

  // Alone, its own paths come by themselves, without bringing the window back.
  Win32InstanceChannel alone(TestName(L"alone"));
  int aloneArrivals = 0;
  alone.SetArrivalAction([&] { ++aloneArrivals; });
  EXPECT_EQ(alone.HandOver({"D:\\a", "D:\\b"}), HandOverOutcome::kNotTaken);
  alone.Listen(Collect());
  ASSERT_TRUE(test::PumpUntil([&] { return batches_.size() == 2; }, 5000));
  EXPECT_EQ(batches_[1], (std::vector<Text>{"D:\\a", "D:\\b"}));
  EXPECT_EQ(aloneArrivals, 0);
}

// Paths that reach a window which goes before taking them are not confirmed: their program is
// told nothing and becomes a window itself, with them.
TEST_F(InstanceChannelTest, AWindowThatGoesBeforeTakingThePathsConfirmsNothing) {
  const std::wstring name = TestName(L"going");
  Win32InstanceChannel first(name);
  EXPECT_EQ(first.HandOver({"C:\\first.txt"}), HandOverOutcome::kNotTaken);
  first.Listen(Collect());
  std::atomic<int> second{-1};
  OtherThread program(HandingOver(name, {"C:\\last moment.txt"}, second));
  ASSERT_TRUE(test::PumpUntil([&] { return first.WaitingPaths() == 2; }, 10000));
  first.Listen(nullptr);  // the window closes within the batch's time
  program.Join();
  EXPECT_EQ(second.load(), kNotTaken);
  EXPECT_TRUE(batches_.empty());
}

// A window whose thread stops handling messages longer than a program waits is given up: the
// program becomes a window itself, and the stopped one, once it goes on, runs nothing of it.
TEST_F(InstanceChannelTest, AWindowThatStopsAnsweringIsGivenUpAndRunsNothingWhenItGoesOn) {
  const std::wstring name = TestName(L"stopped");
  Win32InstanceChannel window(name);
  window.Listen(Collect());
  std::atomic<int> given{-1};
  {
    OtherThread program(HandingOver(name, {"C:\\given up.txt"}, given, UserIdentity(), 800));
  }  // this thread handled no message meanwhile
  EXPECT_EQ(given.load(), kNotTaken);
  std::atomic<int> later{-1};
  {
    OtherThread program(HandingOver(name, {"C:\\later.txt"}, later));
    ASSERT_TRUE(test::PumpUntil([&] { return later != -1; }, 20000));
  }
  EXPECT_EQ(later.load(), kTaken);
  test::PumpFor(500);
  EXPECT_EQ(batches_, (std::vector<std::vector<Text>>{{"C:\\later.txt"}}));
}

// What a program hands over must be complete paths: a relative one would be found against the
// window's own folder.
TEST_F(InstanceChannelTest, RelativePathsAreRefused) {
  const std::wstring name = TestName(L"relative");
  Win32InstanceChannel window(name);
  window.Listen(Collect());
  for (const char* relative : {"a.txt", "..\\a.txt", "\\a.txt", "C:a.txt"}) {
    std::atomic<int> answered{-2};
    {
      OtherThread program([&] { answered = WriteRaw(window.PipeName(), HandOverMessage({relative})); });
      ASSERT_TRUE(test::PumpUntil([&] { return answered != -2; }, 10000)) << relative;
    }
    EXPECT_EQ(answered.load(), 0) << relative;  // the connection ended, unanswered
  }
  test::PumpFor(500);
  EXPECT_TRUE(batches_.empty());
}

// The window that a program finds must be its user's: one whose pipe another user owns (here,
// a window of this process, whose user the program does not take for its own) is never told
// the paths, and the program becomes a window itself.
TEST_F(InstanceChannelTest, AWindowOfAnotherUserIsNotUsed) {
  const std::wstring name = TestName(L"others-window");
  Win32InstanceChannel others(name);
  others.Listen(Collect());
  ASSERT_TRUE(others.Serving());
  std::atomic<int> mine{-1};
  {
    OtherThread program(HandingOver(name, {"C:\\mine.txt"}, mine, kOtherUser, 600));
    ASSERT_TRUE(test::PumpUntil([&] { return mine != -1; }, 10000));
  }
  EXPECT_EQ(mine.load(), kNotTaken);
  EXPECT_EQ(others.WaitingPaths(), 0u);
  test::PumpFor(500);
  EXPECT_TRUE(batches_.empty());
}

// And a window takes paths only from its user's programs: one that serves for another user
// (here, the user it is told) refuses this process's program after its first bytes.
TEST_F(InstanceChannelTest, AProgramOfAnotherUserIsRefused) {
  const std::wstring name = TestName(L"others-program");
  Win32InstanceChannel window(name, kOtherUser);
  window.Listen(Collect());
  if (!window.Serving()) GTEST_SKIP() << "the system refuses objects owned by a user that is not this one";
  std::atomic<int> answered{-2};
  {
    OtherThread program([&] { answered = WriteRaw(window.PipeName(), HandOverMessage({"C:\\a.txt"})); });
    ASSERT_TRUE(test::PumpUntil([&] { return answered != -2; }, 10000));
  }
  EXPECT_EQ(answered.load(), 0);  // the connection ended, unanswered
  test::PumpFor(500);
  EXPECT_TRUE(batches_.empty());
}

// The mutex and the pipe belong to the user and are open to the user alone.
TEST_F(InstanceChannelTest, TheChannelsObjectsAreTheUsersAlone) {
  const std::wstring name = TestName(L"security");
  Win32InstanceChannel window(name);
  window.Listen(Collect());
  ASSERT_TRUE(window.Serving());
  HANDLE mutex = OpenMutexW(READ_CONTROL, FALSE, (L"Local\\Qerith-" + name).c_str());
  HANDLE pipe = CreateFileW(window.PipeName().c_str(), READ_CONTROL, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  for (HANDLE object : {mutex, pipe}) {
    ASSERT_NE(object, nullptr);
    ASSERT_NE(object, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ObjectOwner(object), UserIdentity());
    PACL access = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetSecurityInfo(object, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &access, nullptr,
                              &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_NE(access, nullptr);
    ASSERT_EQ(access->AceCount, 1);
    ACCESS_ALLOWED_ACE* entry = nullptr;
    ASSERT_TRUE(GetAce(access, 0, reinterpret_cast<void**>(&entry)));
    EXPECT_EQ(entry->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    wchar_t* sid = nullptr;
    ASSERT_TRUE(ConvertSidToStringSidW(&entry->SidStart, &sid));
    EXPECT_EQ(std::wstring(sid), UserIdentity());
    LocalFree(sid);
    LocalFree(descriptor);
    CloseHandle(object);
  }
  EXPECT_EQ(ChannelSecurity(L"S-1-5-21-1-2-3-1000"), L"O:S-1-5-21-1-2-3-1000D:P(A;;GA;;;S-1-5-21-1-2-3-1000)");
}

TEST_F(InstanceChannelTest, AnotherNamesProgramNeverTakesThePaths) {
  Win32InstanceChannel others(TestName(L"other-name"));
  others.Listen(Collect());
  Win32InstanceChannel mine(TestName(L"this-name"), UserIdentity(), 500);
  const auto start = Clock::now();
  EXPECT_EQ(mine.HandOver({"C:\\mine.txt"}), HandOverOutcome::kNotTaken);  // nobody of this name runs: at once
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(400));
  EXPECT_TRUE(mine.Serving());
  test::PumpFor(500);
  EXPECT_TRUE(batches_.empty());
}

}  // namespace
}  // namespace qerith::win32
