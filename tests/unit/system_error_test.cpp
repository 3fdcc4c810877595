// A refusal of the system keeps its reason, in the system's own words.
#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/system_error.h"
#include "support/temp_folder.h"

namespace qerith::platform {
namespace {

TEST(SystemError, ARefusalKeepsItsCodeAndItsWords) {
  test::TempFolder folder;
  File missing = File::OpenForReading(folder / "no such file");
  ASSERT_FALSE(missing.IsOpen());
  const SystemError error = LastSystemError();
  EXPECT_TRUE(error);
  const Text words = SystemErrorText(error);
  ASSERT_FALSE(words.empty());
  // Words to set inside a sentence of the report: no line end or full stop of their own.
  EXPECT_EQ(words.find_first_of("\r\n"), Text::npos) << words;
  EXPECT_NE(words.back(), '.') << words;
  // A folder is no file to read, and says so in words of its own, not those of the call before.
  EXPECT_FALSE(File::OpenForReading(folder.text()).IsOpen());
  const SystemError folderError = LastSystemError();
  EXPECT_TRUE(folderError);
  EXPECT_NE(folderError, error);
  EXPECT_EQ(SystemErrorText(SystemError()), "");
}

}  // namespace
}  // namespace qerith::platform
