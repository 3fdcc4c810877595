// The settings file keeps the profile-string layout, and a write leaves everything else alone.
#include <gtest/gtest.h>

#include "app/settings_file.h"
#include "app/program.h"
#include "common/folder_chain.h"
#include "support/temp_folder.h"

namespace qerith {
namespace {

using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

TEST(Profile, ReadsKeysOfTheRightSection) {
  const Text profile =
      "[other]\r\nkey=wrong\r\n"
      "  [ Mine ]  \r\n"
      " Key = value with blanks  \r\n"
      "quoted=\"in quotes\"\r\n"
      ";comment=no\r\n"
      "empty=\r\n"
      "[third]\nkey=third\n";
  EXPECT_EQ(ProfileValue(profile, "mine", "KEY"), "value with blanks");
  EXPECT_EQ(ProfileValue(profile, "Mine", "quoted"), "in quotes");
  EXPECT_EQ(ProfileValue(profile, "Mine", "empty"), "");
  EXPECT_EQ(ProfileValue(profile, "Mine", ";comment"), std::nullopt);
  EXPECT_EQ(ProfileValue(profile, "Mine", "missing"), std::nullopt);
  EXPECT_EQ(ProfileValue(profile, "third", "key"), "third");
  EXPECT_EQ(ProfileValue(profile, "absent", "key"), std::nullopt);
}

TEST(Profile, WritesChangeOnlyTheirKey) {
  const Text before = "[a]\r\nx=1\r\ny=2\r\n\r\n[b]\r\nx=3\r\n";
  EXPECT_EQ(WithProfileValue(before, "A", "Y", "20"), "[a]\r\nx=1\r\nY=20\r\n\r\n[b]\r\nx=3\r\n");
  EXPECT_EQ(WithProfileValue(before, "a", "z", "9"), "[a]\r\nx=1\r\ny=2\r\nz=9\r\n\r\n[b]\r\nx=3\r\n");
  EXPECT_EQ(WithProfileValue(before, "c", "k", "v"), before + "[c]\r\nk=v\r\n");
  EXPECT_EQ(WithProfileValue("", "s", "程序名", "qerith"), "[s]\r\n程序名=qerith\r\n");
  EXPECT_EQ(WithProfileValue("[s]", "s", "k", "v"), "[s]\r\nk=v\r\n");
}

// Found by the settings fuzzer: a file whose last line ends in a carriage return alone gave that
// line's value a carriage return of its own once a key was written after it.
TEST(Profile, AWriteAfterALastLineEndingInACarriageReturnKeepsItsValue) {
  const Text before = "[other]\r\nkey=third\r";
  const Text added = WithProfileValue(before, "mine", "k", "v");
  EXPECT_EQ(added, "[other]\r\nkey=third\r\n[mine]\r\nk=v\r\n");
  EXPECT_EQ(ProfileValue(added, "other", "key"), "third");
  const Text inserted = WithProfileValue(before, "other", "k", "v");
  EXPECT_EQ(ProfileValue(inserted, "other", "key"), "third");
  EXPECT_EQ(ProfileValue(inserted, "other", "k"), "v");
}

class SettingsFileTest : public ::testing::Test {
 protected:
  TempFolder folder;
  SettingsFile settings{folder / "", "0123456789abcdef0123456789abcdef"};
};

TEST_F(SettingsFileTest, WriteThenReadKeepsOtherSections) {
  WriteFile(folder / "pz.ini", "[other build]\r\n关联右键=真\r\n");
  EXPECT_TRUE(settings.Write("关联右键", "假"));
  EXPECT_TRUE(settings.Write("皮肤序号", "8"));
  EXPECT_EQ(settings.Read("关联右键"), "假");
  EXPECT_EQ(settings.Read("皮肤序号"), "8");
  EXPECT_EQ(ReadProfileString(folder / "pz.ini", "other build", "关联右键"), "真");
  EXPECT_EQ(ReadFile(folder / "pz.ini"),
            "[other build]\r\n关联右键=真\r\n[0123456789abcdef0123456789abcdef]\r\n关联右键=假\r\n皮肤序号=8\r\n");
}

TEST_F(SettingsFileTest, MissingPiecesReadAsEmpty) {
  EXPECT_EQ(settings.Read("关联右键"), "");  // no file
  WriteFile(folder / "pz.ini", "[0123456789abcdef0123456789abcdef]\r\n");
  EXPECT_EQ(settings.Read("关联右键"), "");
  EXPECT_EQ(ReadProfileString(folder / "pz.ini", " \t", "k"), "");
  // Leading characters up to code 32 are skipped in the file, section and key.
  settings.Write("k", "v");
  EXPECT_EQ(ReadProfileString(" \t" + (folder / "pz.ini"), "\n0123456789abcdef0123456789abcdef", "  k"), "v");
}

TEST_F(SettingsFileTest, LongValuesAreCutToTheBuffer) {
  EXPECT_TRUE(settings.Write("long", Text(20000, 'x')));
  EXPECT_EQ(settings.Read("long").size(), 10239u);
}

// A settings file larger than any the program writes (here a valid one padded with comment
// lines past the limit) is neither read nor replaced: it is not the program's.
TEST_F(SettingsFileTest, AFileOverTheLimitIsNeitherReadNorReplaced) {
  const Text section = "[0123456789abcdef0123456789abcdef]\r\nk=v\r\n";
  const Text padding(kProfileFileSizeLimit, ';');
  WriteFile(folder / "pz.ini", section + padding);
  EXPECT_EQ(settings.Read("k"), "");
  EXPECT_FALSE(settings.Write("k", "w"));
  EXPECT_EQ(ReadFile(folder / "pz.ini"), section + padding);
  // At the limit it is still the program's.
  WriteFile(folder / "pz.ini", section + padding.substr(section.size()));
  EXPECT_EQ(settings.Read("k"), "v");
  EXPECT_TRUE(settings.Write("k", "w"));
}

TEST_F(SettingsFileTest, AMissingFolderIsNotCreated) {
  const SettingsFile elsewhere(folder / "missing/", "section");
  EXPECT_FALSE(elsewhere.Write("k", "v"));
  EXPECT_FALSE(test::Exists(folder / "missing"));
}

TEST(FolderChain, CreatesEveryMissingFolder) {
  TempFolder folder;
  const Text deep = folder / "a/b//c/";
  CreateFolderChain(deep);
  EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "a" / "b" / "c"));
  CreateFolderChain(deep);  // all there: nothing changes, nothing fails
  EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "a" / "b" / "c"));
}

TEST(FolderChain, ShortPathsCreateNothing) {
  TempFolder folder;
  std::filesystem::current_path(folder.path());
  CreateFolderChain("x");
  CreateFolderChain("xy");
  EXPECT_FALSE(test::Exists(folder / "x"));
  EXPECT_FALSE(test::Exists(folder / "xy"));
  CreateFolderChain("xyz");
  EXPECT_TRUE(test::Exists(folder / "xyz"));
  std::filesystem::current_path(std::filesystem::temp_directory_path());
}

}  // namespace
}  // namespace qerith
