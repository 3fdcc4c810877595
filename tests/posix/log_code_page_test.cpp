// The name log's code page on Linux: names and passwords in GB18030, whose one- and two-byte
// forms are the Windows program's code page 936.
#include <gtest/gtest.h>

#include <string>

#include "platform/log_code_page.h"

namespace qerith::platform {
namespace {

// U+FFFD, the replacement character, as the log spells it.
const Text kReplacement = "\x84\x31\xA4\x37";

TEST(LogCodePage, NamesTakeTheWindowsProgramsBytes) {
  const std::pair<Text, Text> cases[] = {
      {"报告.txt", "\xB1\xA8\xB8\xE6.txt"},
      {"俓.txt", "\x82\x5C.txt"},        // a second byte that is a backslash
      {"昞\\.txt", "\x95\x5C\x5C.txt"},  // and one that is followed by a real one
      {"分#割#", "\xB7\xD6#\xB8\xEE#"},  // the record end marker's own bytes
      {"==分割.doc", "==\xB7\xD6\xB8\xEE.doc"},
      {" a  b .txt", " a  b .txt"},
      {"¥.txt", "\x81\x30\x84\x36.txt"},            // four bytes: not in code page 936
      {"𠀀😀", "\x95\x32\x82\x36\x94\x39\xFC\x36"},  // four bytes: beyond UTF-16's first plane
      {"€ 100", "\x80 100"},                        // as code page 936 spells it
      {"\xEF\xBF\xBD", kReplacement},
      {"", ""},
  };
  for (const auto& [name, logged] : cases) {
    EXPECT_EQ(LogNameOfFileName(name).bytes(), logged) << name;
    EXPECT_EQ(FileNameOfLogName(LogName(logged)), name) << name;
  }
}

TEST(LogCodePage, ANameThatIsNotUtf8NeverComesBackAsItWas) {
  const std::pair<Text, Text> cases[] = {
      {"a\xFF.txt", "a" + kReplacement + ".txt"},
      {"caf\xE9", "caf" + kReplacement},                                                // Latin-1
      {"\xB1\xA8\xB8\xE6", kReplacement + kReplacement + kReplacement + kReplacement},  // code page 936 already
      {"ab\xE5\x90", "ab" + kReplacement + kReplacement},                               // cut short at its end
      {"\xE2€\xE2", kReplacement + "\x80" + kReplacement},                              // cut short around a euro sign
      {"\xC0\xAF", kReplacement + kReplacement},                                        // an overlong "/"
      {"\xED\xA0\x80", kReplacement + kReplacement + kReplacement},                     // a surrogate
  };
  for (const auto& [name, logged] : cases) {
    EXPECT_EQ(LogNameOfFileName(name).bytes(), logged) << name;
    EXPECT_NE(FileNameOfLogName(LogName(logged)), name) << name;
  }
}

TEST(LogCodePage, ReadingLogNames) {
  // The euro sign in GB18030's spelling too.
  EXPECT_EQ(FileNameOfLogName(LogName("\xA2\xE3.txt")), "€.txt");
  for (const Text logged : {"\x81", "a\x81", "\x81\x20.txt", "\xFF", "\x81\x30\x81", "\x81\x7F"}) {
    EXPECT_EQ(FileNameOfLogName(LogName(logged)), std::nullopt) << logged;
  }
}

Text Utf8Of(char32_t c) {
  Text out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  }
  if (c >= 0x80) out += static_cast<char>(0x80 | (c & 0x3F));
  return out;
}

bool IsPrivateUse(char32_t c) { return c >= 0xE000 && c <= 0xF8FF; }

// Every Unicode character but those of private use comes back whole, and no character beyond
// ASCII gives a byte that the record's format or a file name reads: no zero, line end, "=", "#",
// "." or "/".
TEST(LogCodePage, EveryCharacterComesBack) {
  Text all;
  for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
    if ((c < 0xD800 || c > 0xDFFF) && !IsPrivateUse(c)) all += Utf8Of(c);
  }
  const LogName logged = LogNameOfFileName(all);
  EXPECT_EQ(logged.bytes().find_first_of(std::string("\0\r\n=#./", 8)), Text::npos);
  EXPECT_TRUE(FileNameOfLogName(logged) == all);
}

// Some characters of private use that code page 936 gives to positions which GB18030 has since
// given to standard characters have no GB18030 bytes in glibc: they stand as U+FFFD, never as
// another character.
TEST(LogCodePage, ACharacterOfPrivateUseComesBackOrStandsAsReplacement) {
  int replaced = 0;
  for (char32_t c = 0xE000; c <= 0xF8FF; ++c) {
    const Text name = Utf8Of(c);
    const LogName logged = LogNameOfFileName(name);
    if (logged.bytes().find(kReplacement) != Text::npos) {
      ++replaced;
    } else {
      EXPECT_EQ(FileNameOfLogName(logged), name) << static_cast<unsigned>(c);
    }
  }
  EXPECT_LT(replaced, 100);
}

TEST(LogCodePage, PasswordsKeyWithTheWindowsProgramsBytes) {
  EXPECT_EQ(CipherKeyOfPassword("30516948").bytes(), "30516948");
  EXPECT_EQ(CipherKeyOfPassword("密码 pass").bytes(), "\xC3\xDC\xC2\xEB pass");
  EXPECT_EQ(CipherKeyOfPassword("😀 €").bytes(), "\x94\x39\xFC\x36 \x80");
  EXPECT_EQ(CipherKeyOfPassword("").bytes(), "");
  // A password file in code page 936 already keys as it would on Windows.
  EXPECT_EQ(CipherKeyOfPassword("\xC3\xDC\xC2\xEB").bytes(), "\xC3\xDC\xC2\xEB");
}

}  // namespace
}  // namespace qerith::platform
