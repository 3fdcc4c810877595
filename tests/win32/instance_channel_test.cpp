// The channel between the programs of one user: the hand-over's data, the paths that reach the
// running program in batches, and the programs of other users, which never take them.
#include "app/win32/win32_instance_channel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "gui_test_support.h"

namespace qerith::win32 {
namespace {

using test::Clock;

// An identity of this test alone, so that no program of the prefix's user answers.
std::wstring TestIdentity(const wchar_t* name) {
  return std::wstring(L"S-1-test-") + name + L"-" + std::to_wstring(GetCurrentProcessId());
}

TEST(HandedOverPaths, PackedAndUnpackedWhole) {
  const std::vector<Text> paths = {"C:\\a b\\c.txt", "D:\\\xB1\xA8\xB8\xE6.doc", "E:\\f"};
  const std::string data = PackHandedOverPaths(paths);
  EXPECT_EQ(data, paths[0] + '\0' + paths[1] + '\0' + paths[2] + '\0');
  EXPECT_EQ(UnpackHandedOverPaths(kHandOverTag, data.data(), static_cast<DWORD>(data.size())), paths);
  EXPECT_EQ(PackHandedOverPaths({}), "");
  EXPECT_EQ(PackHandedOverPaths({std::string(kHandOverMaxBytes, 'x')}), "");  // too long with its zero
}

TEST(HandedOverPaths, AnythingElseIsRefused) {
  struct Row {
    const char* what;
    ULONG_PTR tag;
    std::string data;
    bool nullData = false;
  };
  const Row rows[] = {
      {"another tag", kHandOverTag + 1, std::string("C:\\a\0", 5)},
      {"no data", kHandOverTag, ""},
      {"no pointer", kHandOverTag, std::string("C:\\a\0", 5), true},
      {"no final zero", kHandOverTag, "C:\\a"},
      {"an empty path", kHandOverTag, std::string("C:\\a\0\0", 6)},
      {"only a zero", kHandOverTag, std::string("\0", 1)},
      {"too long", kHandOverTag, std::string(kHandOverMaxBytes, 'x') + '\0'},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(
        UnpackHandedOverPaths(row.tag, row.nullData ? nullptr : row.data.data(), static_cast<DWORD>(row.data.size())),
        std::nullopt)
        << row.what;
  }
}

TEST(UserIdentityOfTheProcess, IsTheUsersSecurityIdentifier) {
  const std::wstring identity = UserIdentity();
  EXPECT_EQ(identity.rfind(L"S-1-", 0), 0u) << std::string(identity.begin(), identity.end());
}

class InstanceChannelTest : public ::testing::Test {
 protected:
  // Handles this thread's messages until `count` batches have come, and a while longer for
  // batches that should not come.
  void PumpForBatches(std::size_t count) {
    test::PumpUntil([&] { return batches_.size() >= count; }, 5000);
    test::PumpFor(Win32InstanceChannel::kBatchMs + 200);
  }
  std::vector<std::vector<Text>> batches_;
};

TEST_F(InstanceChannelTest, PathsHandedOverTogetherComeAsOneBatchAndLaterOnesAsAnother) {
  const std::wstring identity = TestIdentity(L"batch");
  Win32InstanceChannel running(identity);
  running.Listen([this](std::vector<Text> paths) { batches_.push_back(std::move(paths)); });
  ASSERT_NE(running.Window(), nullptr);
  EXPECT_FALSE(IsWindowVisible(running.Window()));

  // Three programs of one shell action, one after another.
  for (const char* path : {"C:\\one.txt", "C:\\two.txt", "C:\\three"}) {
    Win32InstanceChannel started(identity);
    EXPECT_TRUE(started.HandOver({path}));
  }
  EXPECT_TRUE(batches_.empty());  // not before the batch's time has passed
  PumpForBatches(1);
  ASSERT_EQ(batches_.size(), 1u);
  EXPECT_EQ(batches_[0], (std::vector<Text>{"C:\\one.txt", "C:\\two.txt", "C:\\three"}));

  Win32InstanceChannel later(identity);
  EXPECT_TRUE(later.HandOver({"D:\\x", "D:\\y"}));
  PumpForBatches(2);
  ASSERT_EQ(batches_.size(), 2u);
  EXPECT_EQ(batches_[1], (std::vector<Text>{"D:\\x", "D:\\y"}));
}

TEST_F(InstanceChannelTest, TheWindowsOwnPathsLeadTheFirstBatchWithThoseOfProgramsStartedWithIt) {
  const std::wstring identity = TestIdentity(L"own");
  Win32InstanceChannel first(identity);
  int arrivals = 0;
  first.SetArrivalAction([&] { ++arrivals; });
  EXPECT_FALSE(first.HandOver({"C:\\own.txt"}));  // the first: it is the window
  EXPECT_TRUE(first.DeliversOwnPaths());
  first.Listen([this](std::vector<Text> paths) { batches_.push_back(std::move(paths)); });
  EXPECT_TRUE(batches_.empty());  // waits for those started with it
  Win32InstanceChannel second(identity);
  EXPECT_TRUE(second.HandOver({"C:\\second.txt"}));
  PumpForBatches(1);
  EXPECT_EQ(batches_, (std::vector<std::vector<Text>>{{"C:\\own.txt", "C:\\second.txt"}}));
  EXPECT_EQ(arrivals, 1);  // others' paths: the window comes back

  // Alone, its own paths come by themselves, without bringing the window back.
  const std::wstring aloneIdentity = TestIdentity(L"alone");
  Win32InstanceChannel alone(aloneIdentity);
  int aloneArrivals = 0;
  alone.SetArrivalAction([&] { ++aloneArrivals; });
  EXPECT_FALSE(alone.HandOver({"D:\\a", "D:\\b"}));
  alone.Listen([this](std::vector<Text> paths) { batches_.push_back(std::move(paths)); });
  PumpForBatches(2);
  ASSERT_EQ(batches_.size(), 2u);
  EXPECT_EQ(batches_[1], (std::vector<Text>{"D:\\a", "D:\\b"}));
  EXPECT_EQ(aloneArrivals, 0);
}

TEST_F(InstanceChannelTest, AnotherUsersProgramNeverTakesThePaths) {
  Win32InstanceChannel others(TestIdentity(L"other-user"));
  others.Listen([this](std::vector<Text> paths) { batches_.push_back(std::move(paths)); });
  Win32InstanceChannel mine(TestIdentity(L"this-user"), 500);
  const auto start = Clock::now();
  EXPECT_FALSE(mine.HandOver({"C:\\mine.txt"}));  // nobody of this user runs: at once
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(400));
  PumpForBatches(0);
  EXPECT_TRUE(batches_.empty());
}

TEST_F(InstanceChannelTest, AProgramThatIsStartingButNotYetListeningIsWaitedForThenLeftAlone) {
  const std::wstring identity = TestIdentity(L"starting");
  Win32InstanceChannel first(identity);
  EXPECT_FALSE(first.HandOver({"C:\\first.txt"}));  // the first: it holds the mutex from now on
  Win32InstanceChannel second(identity, 600);
  const auto start = Clock::now();
  EXPECT_FALSE(second.HandOver({"C:\\second.txt"}));  // the first has no window yet
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(600));
}

TEST_F(InstanceChannelTest, AMessageOfAnotherKindTakesNothing) {
  const std::wstring identity = TestIdentity(L"refusing");
  Win32InstanceChannel running(identity);
  running.Listen([this](std::vector<Text> paths) { batches_.push_back(std::move(paths)); });
  const std::string data("C:\\a\0", 5);
  COPYDATASTRUCT wrongTag{kHandOverTag + 1, static_cast<DWORD>(data.size()), const_cast<char*>(data.data())};
  EXPECT_EQ(SendMessageW(running.Window(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&wrongTag)), 0);
  COPYDATASTRUCT right{kHandOverTag, static_cast<DWORD>(data.size()), const_cast<char*>(data.data())};
  EXPECT_EQ(SendMessageW(running.Window(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&right)), kHandOverTaken);
  PumpForBatches(1);
  EXPECT_EQ(batches_, (std::vector<std::vector<Text>>{{"C:\\a"}}));
}

}  // namespace
}  // namespace qerith::win32
