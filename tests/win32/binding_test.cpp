// Windows operations bound by name: found in the system folder, kept, and a missing one named
// in the error that ends the program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/bound_function.h"
#include "platform/win32/windows_api.h"

namespace qerith::platform::win32 {
namespace {

struct Unbound {
  std::string library;
  std::string operation;
};
std::vector<Unbound> g_unbound;

void RecordUnbound(const char* library, const char* operation) { g_unbound.push_back({library, operation}); }

// Puts the recording action in place of the one that ends the program, for one test.
class BindingTest : public ::testing::Test {
 protected:
  BindingTest() : previous_(SetUnboundAction(RecordUnbound)) { g_unbound.clear(); }
  ~BindingTest() override { SetUnboundAction(previous_); }

 private:
  UnboundAction previous_;
};

TEST_F(BindingTest, AnOperationIsBoundAtItsFirstCallAndKept) {
  BoundFunction<decltype(&::GetCurrentProcessId)> currentProcess{"kernel32.dll", "GetCurrentProcessId"};
  auto first = currentProcess.Get();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(currentProcess.Get(), first);
  EXPECT_EQ(currentProcess(), ::GetCurrentProcessId());
  EXPECT_TRUE(g_unbound.empty());
}

TEST_F(BindingTest, AMissingOperationIsNamedWithItsLibrary) {
  BoundFunction<decltype(&::GetCurrentProcessId)> bogus{"kernel32.dll", "QerithNoSuchOperation"};
  EXPECT_EQ(bogus.Get(), nullptr);
  ASSERT_EQ(g_unbound.size(), 1u);
  EXPECT_EQ(g_unbound[0].library, "kernel32.dll");
  EXPECT_EQ(g_unbound[0].operation, "QerithNoSuchOperation");

  BoundFunction<decltype(&::GetCurrentProcessId)> noLibrary{"qerith-no-such-library.dll", "GetCurrentProcessId"};
  EXPECT_EQ(noLibrary.Get(), nullptr);
  ASSERT_EQ(g_unbound.size(), 2u);
  EXPECT_EQ(g_unbound[1].library, "qerith-no-such-library.dll");

  const std::string message = UnboundMessage("kernel32.dll", "QerithNoSuchOperation");
  EXPECT_NE(message.find("kernel32.dll"), std::string::npos) << message;
  EXPECT_NE(message.find("QerithNoSuchOperation"), std::string::npos) << message;
}

TEST_F(BindingTest, BindingLeavesTheLastErrorAlone) {
  BoundFunction<decltype(&::GetCurrentThreadId)> fresh{"kernel32.dll", "GetCurrentThreadId"};
  ::SetLastError(ERROR_FILE_NOT_FOUND);
  fresh();  // the first call binds
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(BindingTest, ALibraryBesideTheProgramIsNeverTakenForASystemLibrary) {
  // qerith_planted.dll lies beside this test program, as a planted file would.
  using Answer = int (*)();
  EXPECT_EQ(FindOperation("qerith_planted.dll", "QerithPlantedAnswer", LibraryPlace::SystemFolder), nullptr);
  BoundFunction<Answer> asSystem{"qerith_planted.dll", "QerithPlantedAnswer"};
  EXPECT_EQ(asSystem.Get(), nullptr);
  EXPECT_EQ(g_unbound.size(), 1u);

  // A library that the program carries is looked for in its own folder first.
  BoundFunction<Answer> carried{"qerith_planted.dll", "QerithPlantedAnswer", LibraryPlace::ProgramFolderFirst};
  ASSERT_NE(carried.Get(), nullptr);
  EXPECT_EQ(carried(), 42);
  // And a carried library that is missing there still comes from the system folder.
  BoundFunction<decltype(&::GetCurrentProcessId)> system{"kernel32.dll", "GetCurrentProcessId",
                                                         LibraryPlace::ProgramFolderFirst};
  EXPECT_EQ(system(), ::GetCurrentProcessId());
}

}  // namespace
}  // namespace qerith::platform::win32
