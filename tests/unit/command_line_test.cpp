// Splitting the command line that the shell builds for the verb.
#include <gtest/gtest.h>

#include "intake/command_line.h"
#include "platform/encoding.h"
#include "platform/paths.h"

namespace qerith {
namespace {

TEST(CommandLine, SplitsAfterTheProgramsName) {
  struct Case {
    Text line;
    std::vector<Text> arguments;
  };
  const Case cases[] = {
      {"\"C:\\Tools\\tool.exe\" D:\\a.txt", {"D:\\a.txt"}},
      {"\"C:\\Tools\\tool.exe\"", {}},
      {"tool.exe", {}},
      {"tool.exe D:\\a.txt", {"D:\\a.txt"}},
      {"\"C:\\my tools\\tool.exe\" \"D:\\my files\\a.txt\"", {"D:\\my files\\a.txt"}},
      {"tool.exe \"\"", {""}},
      {"tool.exe a  b\tc", {"a", "b", "c"}},
      {"tool.exe a\"b c\"d", {"a", "b c", "d"}},
      {"tool.exe \"unterminated arg", {"unterminated arg"}},
      {"\"tool.exe\"x", {"x"}},
      {"C:\\my tools\\tool.exe D:\\a.txt", {"tools\\tool.exe", "D:\\a.txt"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.arguments) << c.line;
}

TEST(CommandLine, MultibyteCharactersStayWhole) {
  // Command lines come in the system's own encoding.
  auto native = [](std::string_view utf8) { return platform::SystemTextFromUtf8(utf8); };
  EXPECT_EQ(SplitCommandLine(native("tool \"D:\\文件 夹\\报告.txt\"")),
            (std::vector<Text>{native("D:\\文件 夹\\报告.txt")}));
  EXPECT_EQ(SplitCommandLine(native("tool 中\"x\"")), (std::vector<Text>{native("中"), "x"}));
}

TEST(CommandLine, PathJoinsTheArguments) {
  EXPECT_EQ(CommandLinePath({}), "");
  EXPECT_EQ(CommandLinePath({"D:\\a.txt"}), "D:\\a.txt");
  EXPECT_EQ(CommandLinePath({"D:\\my", "files"}), "D:\\myfiles");
}

// A window's one request: the joined path, taken from the folder the program was started in.
TEST(CommandLine, RequestIsTheJoinedPathMadeAbsolute) {
  EXPECT_TRUE(CommandLineRequest({}).empty());
  EXPECT_EQ(CommandLineRequest({""}), std::vector<Text>{""});  // an empty path stays empty
  const Text absolute = platform::AbsolutePath("a b.txt");
  EXPECT_EQ(CommandLineRequest({"a", " b.txt"}), std::vector<Text>{absolute});
  EXPECT_EQ(CommandLineRequest({absolute}), std::vector<Text>{absolute});
}

}  // namespace
}  // namespace qerith
