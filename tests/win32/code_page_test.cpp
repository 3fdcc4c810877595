// Texts in the ANSI code page: conversions from and to the program's UTF-8 texts, and double-
// byte characters whose second byte looks like a separator. The suite runs under a Chinese
// (936) and a Western (1252) Windows locale.
#include <gtest/gtest.h>

#include "common/path_parts.h"
#include "intake/command_line.h"
#include "platform/encoding.h"
#include "platform/paths.h"
#include "platform/win32/code_page_text.h"
#include "platform/win32/windows_api.h"

namespace qerith::platform {
namespace {

using win32::CharacterLengthIn;
using win32::SystemTextFromUtf8In;

const Text kLogFileNameIn936 = "\xBC\xD3\xC3\xDC\xC8\xD5\xD6\xBE.ini";  // 加密日志.ini
// A character of code page 936 whose second byte is a backslash: 昞.
const Text kBackslashTrail = "\x95\x5C";

TEST(CodePage, TheProgramsTextsBecomeAnsi) {
  EXPECT_EQ(SystemTextFromUtf8In(936, "加密日志.ini"), kLogFileNameIn936);
  EXPECT_EQ(SystemTextFromUtf8In(936, "#引号"), "#\xD2\xFD\xBA\xC5");
  EXPECT_EQ(SystemTextFromUtf8In(1252, "tovrel"), "tovrel");
  EXPECT_EQ(SystemTextFromUtf8In(1252, "caf\xC3\xA9"), "caf\xE9");  // café
}

TEST(CodePage, ATextTheCodePageCannotSpellKeepsItsChineseBytes) {
  // A question mark in its place would make every such name invalid and every such key equal.
  EXPECT_EQ(SystemTextFromUtf8In(1252, "加密日志.ini"), kLogFileNameIn936);
  EXPECT_NE(SystemTextFromUtf8In(1252, "关联右键"), SystemTextFromUtf8In(1252, "皮肤序号"));
  // Neither code page has Thai: then the code page's own default character stands in.
  EXPECT_EQ(SystemTextFromUtf8In(1252, "\xE0\xB8\x81"), "?");
}

TEST(CodePage, RoundTripThroughTheAnsiCodePage) {
  const std::string utf8 = GetACP() == 936 ? "D:\\文件 夹\\报告.txt" : "D:\\caf\xC3\xA9\\report.txt";
  const Text ansi = SystemTextFromUtf8(utf8);
  EXPECT_NE(ansi, utf8);
  EXPECT_EQ(Utf8FromSystemText(ansi), utf8);
  EXPECT_EQ(SystemTextFromUtf8(""), "");
  EXPECT_EQ(Utf8FromSystemText(Text("a\0b", 3)), std::string("a\0b", 3));
}

TEST(CodePage, CharacterLengthFollowsLeadBytes) {
  EXPECT_EQ(CharacterLengthIn(936, kBackslashTrail, 0), 2u);
  EXPECT_EQ(CharacterLengthIn(1252, kBackslashTrail, 0), 1u);
  EXPECT_EQ(CharacterLengthIn(936, "a" + kBackslashTrail, 0), 1u);
  EXPECT_EQ(CharacterLengthIn(936, "\x95", 0), 1u);  // a lead byte with nothing after it
  EXPECT_EQ(CharacterLengthIn(936, "ab", 2), 0u);
  EXPECT_EQ(win32::LastCharacterStart(936, "a" + kBackslashTrail), 1u);
  EXPECT_EQ(win32::LastCharacterStart(1252, "a" + kBackslashTrail), 2u);
}

// The core's paths and command lines on the system's own code page.
TEST(CodePage, ASecondByteIsNeverTakenForASeparator) {
  if (GetACP() != 936) GTEST_SKIP() << "needs the double-byte code page 936 (Chinese locale)";
  const Text name = kBackslashTrail + ".txt";
  EXPECT_EQ(CharacterLength(name, 0), 2u);
  EXPECT_EQ(FileNameOfPath("C:\\box\\" + name), name);
  EXPECT_EQ(FolderOfPath("C:\\box\\" + name), "C:\\box\\");
  EXPECT_EQ(ExtensionOfPath("C:\\box\\" + name), ".txt");
  EXPECT_EQ(JoinPath("C:\\box\\" + kBackslashTrail, "a.txt"), "C:\\box\\" + kBackslashTrail + "\\a.txt");
  EXPECT_TRUE(IsPlainFileName(name));
  EXPECT_EQ(WithoutTrailingSeparators("C:\\box\\" + kBackslashTrail), "C:\\box\\" + kBackslashTrail);
  EXPECT_EQ(SplitCommandLine("tool \"D:\\" + name + " 1\" x"), (std::vector<Text>{"D:\\" + name + " 1", "x"}));
}

}  // namespace
}  // namespace qerith::platform
