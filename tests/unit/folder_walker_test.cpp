// The folder walk: a folder's files before its subfolders', every file, every folder once.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/durable_files.h"
#include "engine/folder_walker.h"
#include "common/path_parts.h"
#include "support/temp_folder.h"

namespace qerith {
namespace {

using test::TempFolder;
using test::WriteFile;

// Turns listed paths into paths relative to the test folder, with forward slashes on every system
// so they can be compared with plain literals. The order is kept, since the tests below check it.
std::vector<Text> Relative(const TempFolder& folder, const std::vector<Text>& list) {
  std::vector<Text> out;
  for (const Text& path : list)
    out.push_back(std::filesystem::path(path).lexically_relative(folder.path()).generic_string());
  return out;
}

TEST(FolderWalker, FilesOfAFolderComeBeforeThoseOfItsSubfolders) {
  TempFolder folder;
  WriteFile(folder / "sub/deeper/c.txt", "c");
  WriteFile(folder / "sub/b.txt", "b");
  WriteFile(folder / "a.txt", "a");
  WriteFile(folder / "z.txt", "z");
  std::vector<Text> list;
  // The first flag asks for full paths, which Relative needs; with false the list gets bare file
  // names. The second flag turns on the walk into subfolders.
  EXPECT_EQ(FindFiles(folder.text(), "*.*", list, true, true), 4u);
  std::vector<Text> got = Relative(folder, list);
  // The system's listing order within one folder is not sorted; compare the levels.
  ASSERT_EQ(got.size(), 4u);
  // Only the two top files are sorted. The last two places have one possible file each, so they
  // are checked as they stand.
  std::vector<Text> top(got.begin(), got.begin() + 2);
  std::sort(top.begin(), top.end());
  EXPECT_EQ(top, (std::vector<Text>{"a.txt", "z.txt"}));
  EXPECT_EQ(got[2], "sub/b.txt");
  EXPECT_EQ(got[3], "sub/deeper/c.txt");
}

TEST(FolderWalker, EachSubfolderIsWalkedWholeBeforeTheNext) {
  TempFolder folder;
  WriteFile(folder / "one/x/1.txt", "1");
  WriteFile(folder / "one/2.txt", "2");
  WriteFile(folder / "two/3.txt", "3");
  WriteFile(folder / "two/y/4.txt", "4");
  std::vector<Text> list;
  FindFiles(folder.text(), "*.*", list, true, true);
  std::vector<Text> got = Relative(folder, list);
  ASSERT_EQ(got.size(), 4u);
  // Gives a name's place in the list; a name that is not there gives got.size(), here 4.
  auto at = [&](const Text& name) { return std::find(got.begin(), got.end(), name) - got.begin(); };
  // Either of the two top folders may be listed first, so places are compared only within one
  // subtree.
  EXPECT_LT(at("one/2.txt"), at("one/x/1.txt"));
  EXPECT_LT(at("two/3.txt"), at("two/y/4.txt"));
  // The subtrees do not interleave.
  EXPECT_EQ(std::abs(at("one/2.txt") - at("one/x/1.txt")), 1);
  // With one/2, one/x/1, two/3, two/y/4 each pair is 1 apart; in the mixed order one/2, two/3,
  // one/x/1, two/y/4 it would be 2.
  EXPECT_EQ(std::abs(at("two/3.txt") - at("two/y/4.txt")), 1);
}

// Files named like work files are listed: whether one is a running job's is the converter's
// to tell, and a user's file of such a name is converted like any other.
TEST(FolderWalker, HiddenFilesAndFoldersAndFilesNamedLikeWorkFilesAreListed) {
  TempFolder folder;
  WriteFile(folder / ".hidden", "h");
  WriteFile(folder / ".cache/inner.txt", "i");
  WriteFile(folder / "x.DLX", "x");
  const Text work = TemporarySiblingPath(folder / "a.txt");
  WriteFile(work, "partial output of a stopped run");
  std::vector<Text> list;
  FindFiles(folder.text(), "*.*", list, false, true);
  std::sort(list.begin(), list.end());
  // Bare names were asked for, so the file in .cache appears without its folder. The work file's
  // name is generated, so it is taken from its path.
  std::vector<Text> expected{".hidden", "inner.txt", "x.DLX", FileNameOfPath(work)};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(list, expected);
}

TEST(FolderWalker, LinksAreNeitherListedNorEnteredButToldApart) {
  TempFolder folder, elsewhere;
  WriteFile(folder / "a.txt", "a");
  WriteFile(elsewhere / "far/b.txt", "b");
  std::error_code refused;
  std::filesystem::create_directory_symlink(elsewhere.path() / "far", folder.path() / "far", refused);
  // Each link is made only if the one before succeeded, because a successful call clears the error
  // code and would hide an earlier refusal.
  if (!refused) std::filesystem::create_directory_symlink(folder.path(), folder.path() / "loop", refused);
  if (!refused) std::filesystem::create_symlink(folder.path() / "a.txt", folder.path() / "alias", refused);
  if (refused) GTEST_SKIP() << "links cannot be made here: " << refused.message();
  std::vector<Text> list, links;
  EXPECT_EQ(FindFiles(folder.text(), "*.*", list, true, true, nullptr, &links), 1u);
  EXPECT_EQ(list, std::vector<Text>{folder / "a.txt"});
  std::sort(links.begin(), links.end());
  EXPECT_EQ(links, (std::vector<Text>{folder / "alias", folder / "far", folder / "loop"}));
  // The folder named itself may be reached through a link.
  list.clear();
  // The same link was only reported when met during the walk. The list is cleared first because
  // the returned count includes entries already in it.
  EXPECT_EQ(FindFiles(folder / "far", "*.*", list, true, true), 1u);
}

TEST(FolderWalker, EmptyAndMissingFoldersGiveNothing) {
  TempFolder folder;
  std::filesystem::create_directories(folder.path() / "only" / "folders");
  std::vector<Text> list;
  EXPECT_EQ(FindFiles(folder.text(), "*.*", list, true, true), 0u);
  EXPECT_EQ(FindFiles(folder / "missing", "*.*", list, true, true), 0u);
}

// A folder job used to pass over a folder it could not list without a word, and reported success.
TEST(FolderWalker, FoldersThatCannotBeListedAreToldApart) {
  TempFolder folder;
  WriteFile(folder / "a.txt", "a");
  std::filesystem::create_directories(folder.path() / "empty");
  std::vector<Text> list, unread;
  FindFiles(folder.text(), "*.*", list, true, true, &unread);
  // The empty folder could be listed, so it is not reported.
  EXPECT_TRUE(unread.empty());
  // The 1 is a.txt, still in the list from the first call; the missing folder adds only its own
  // path to unread.
  EXPECT_EQ(FindFiles(folder / "missing", "*.*", list, true, true, &unread), 1u);
  EXPECT_EQ(unread, std::vector<Text>{folder / "missing"});
}

TEST(FolderWalker, WithoutRecursionOnlyTheFolderItself) {
  TempFolder folder;
  WriteFile(folder / "a.txt", "a");
  WriteFile(folder / "sub/b.txt", "b");
  // The entry put in beforehand shows that results are appended: it stays at index 0, and the
  // count is 1 + 1 = 2.
  std::vector<Text> list{"already there"};
  EXPECT_EQ(FindFiles(folder.text(), "*.*", list, false, false), 2u);
  EXPECT_EQ(list[1], "a.txt");
}

TEST(FolderWalker, MasksInTheirOrder) {
  TempFolder folder;
  WriteFile(folder / "a.txt", "a");
  WriteFile(folder / "b.doc", "b");
  WriteFile(folder / "c", "c");
  std::vector<Text> list;
  FindFiles(folder.text(), "*.doc|*.txt", list, false, false);
  // The order follows the masks, not the names: *.doc comes first, so b.doc precedes a.txt, and c
  // fits neither mask.
  EXPECT_EQ(list, (std::vector<Text>{"b.doc", "a.txt"}));
  EXPECT_TRUE(MatchesMask("c", "*.*"));
  // Here * takes ".b" and ? takes the final "c".
  EXPECT_TRUE(MatchesMask("a.b.c", "a*.?"));
  EXPECT_FALSE(MatchesMask("a.txt", "*.doc"));
}

TEST(FolderWalker, LinksThatLoopAreEnteredOnce) {
  TempFolder folder;
  WriteFile(folder / "real/a.txt", "a");
  std::error_code error;
  std::filesystem::create_directory_symlink(folder.path() / "real", folder.path() / "real" / "loop", error);
  if (error) GTEST_SKIP() << "links cannot be made here: " << error.message();
  std::filesystem::create_directory_symlink(folder.path() / "real", folder.path() / "alias", error);
  std::vector<Text> list;
  // The one file could also be reached as real/loop/a.txt and alias/a.txt, yet it counts once.
  EXPECT_EQ(FindFiles(folder.text(), "*.*", list, false, true), 1u);
}

}  // namespace
}  // namespace qerith
