// The parts of a path and the numbered names that keep files from replacing each other.
#include <gtest/gtest.h>

#include "common/path_parts.h"
#include "platform/paths.h"

namespace qerith {
namespace {

// Tests the functions that split, join, classify and number paths as text, without touching a
// file. Most nested paths are built with the platform's own separator, held as a one-character
// text so that it can be added to literals, and so the same cases hold on each system.
const Text S(1, platform::kPathSeparator);

TEST(PathParts, ExtensionIsTheLastComponentsLastDot) {
  // Only dots in the last component count: a folder "x.y" gives its file "f" no extension.
  const std::pair<Text, Text> cases[] = {
      {"a.txt", ".txt"},
      {"a.tar.gz", ".gz"},
      {"noext", ""},
      {"d" + S + "x.y" + S + "f", ""},
      {"x.dlx", ".dlx"},
      {"x.DLX", ".DLX"},
      {".profile", ".profile"},
      {"a.", "."},
      {"", ""},
  };
  for (const auto& [path, extension] : cases) EXPECT_EQ(ExtensionOfPath(path), extension) << path;
  EXPECT_TRUE(IsEncryptedFileName("d" + S + "a.txt.dlx"));
  // The encrypted extension is matched in exact letter case.
  EXPECT_FALSE(IsEncryptedFileName("a.DLX"));
  EXPECT_FALSE(IsEncryptedFileName("a.dlx.txt"));
}

TEST(PathParts, FolderAndName) {
  EXPECT_EQ(FileNameOfPath("d" + S + "a.txt"), "a.txt");
  EXPECT_EQ(FolderOfPath("d" + S + "a.txt"), "d" + S);
  EXPECT_EQ(FileNameOfPath("d" + S), "");
  EXPECT_EQ(FolderOfPath("a.txt"), "");
  EXPECT_EQ(JoinPath("d" + S, "a"), "d" + S + "a");
  EXPECT_EQ(JoinPath("d", "a"), "d" + S + "a");
  EXPECT_EQ(JoinPath("", "a"), "a");
  EXPECT_EQ(WithoutTrailingSeparators("d" + S + S), "d");
  // A path that is one separator keeps it, since stripping it would leave an empty path.
  EXPECT_EQ(WithoutTrailingSeparators(S), S);
}

TEST(PathParts, PlainFileNames) {
  for (const Text name : {"a.txt", "a b", "名字.doc", "..x"}) EXPECT_TRUE(IsPlainFileName(name)) << name;
  for (const Text name : {"", ".", "..", "a/b", "../x"}) EXPECT_FALSE(IsPlainFileName(name)) << name;
  // The length is given because a plain literal would end at the zero byte and test only "a".
  EXPECT_FALSE(IsPlainFileName(Text("a\0b", 3)));
  // A backslash separates only where the system says so: on Linux it is part of one file's name.
  const bool backslashSeparates = platform::IsPathSeparator('\\');
  for (const Text name : {"a\\b", "..\\x", "back\\slash.txt"}) {
    EXPECT_EQ(IsPlainFileName(name), !backslashSeparates) << name;
  }
}

TEST(PathParts, NumberedNames) {
  EXPECT_EQ(NumberedName("a.txt", 2), "a (2).txt");
  EXPECT_EQ(NumberedName("notes", 3), "notes (3)");
  // The leading dot belongs to the name here, although ExtensionOfPath takes ".profile" as an
  // extension; splitting there would give " (2).profile".
  EXPECT_EQ(NumberedName(".profile", 2), ".profile (2)");
  EXPECT_EQ(NumberedName("a.tar.gz", 2), "a.tar (2).gz");
  EXPECT_EQ(NumberedEncryptedName("a.txt.dlx", 2), "a.txt (2).dlx");
  EXPECT_EQ(NumberedEncryptedName("odd", 2), "odd (2)");
}

}  // namespace
}  // namespace qerith
