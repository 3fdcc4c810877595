// Trees and names at the limits of the system: folders nested deeper than a path can name, the
// longest names, names with blanks, line ends, bytes that are not UTF-8 and the record end
// marker's own bytes, links that loop, and a folder of 100,000 empty files. Each job ends, each
// file's outcome is what the rules give, and the program's memory stays small.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>

#include "fault_support.h"
#include "support/temp_folder.h"

namespace qerith::e2e {
namespace {

using qerith::test::TempFolder;

// Peak memory allowed to a job of this test, in KiB, where the program's memory is its own (the
// sanitizers' shadow and quarantine are not). 100,000 files take about 70 MiB, most of it the
// name log's text while it is folded at the end; the bound leaves room, not room for a leak.
constexpr long kMemoryBoundKib = 256 * 1024;

void ExpectSmallMemory(const CliResult& result, const char* what) {
  std::printf("%s: peak resident memory %ld KiB\n", what, result.peakKib);
  if (!SanitizedBuild()) {
    EXPECT_LT(result.peakKib, kMemoryBoundKib) << what;
  }
}

std::string ReadAt(int folder, const std::string& name) {
  int fd = ::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "<missing>";
  std::string content;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) content.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return content;
}

// Walks down a chain of folders named "d", calling `visit` with each level's open folder.
template <typename Visit>
void DownTheChain(const fs::path& top, int levels, bool create, Visit visit) {
  int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int level = 1; level <= levels && fd >= 0; ++level) {
    if (create) ::mkdirat(fd, "d", 0755);
    int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = next;
    if (fd >= 0) visit(level, fd);
  }
  if (fd >= 0) ::close(fd);
}

TEST(OddTreesTest, ATreeDeeperThanPathsCanNameEndsAndLosesNothing) {
  TempFolder home, folder;
  CliRunner cli(home.path());
  const int kLevels = 3000;
  // Files where their paths stay well within PATH_MAX, and where they cannot be named at all.
  const std::set<int> reachable = {1, 100, 1000, 1900}, unreachable = {2100, 2500, 3000};
  ASSERT_LT(folder.path().string().size(), 150u) << "the temporary folder's path leaves too little room";
  auto content = [](int level) { return "at level " + std::to_string(level); };
  DownTheChain(folder.path(), kLevels, true, [&](int level, int fd) {
    if (!reachable.count(level) && !unreachable.count(level)) return;
    int file = ::openat(fd, "f", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_EQ(::write(file, content(level).data(), content(level).size()), static_cast<ssize_t>(content(level).size()));
    ::close(file);
  });

  CliResult result = cli.Run({"-d", folder.text()});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "encrypted 4, decrypted 0, skipped 1 (folder could not be read: 1), failed 0\n");
  ExpectSmallMemory(result, "a tree 3000 folders deep");
  DownTheChain(folder.path(), kLevels, false, [&](int level, int fd) {
    if (reachable.count(level)) {
      EXPECT_EQ(ReadAt(fd, "f"), "<missing>") << level;
      EXPECT_EQ(ReadAt(fd, "f.dlx"), Enciphered(content(level))) << level;
    } else if (unreachable.count(level)) {
      EXPECT_EQ(ReadAt(fd, "f"), content(level)) << level;
      EXPECT_EQ(ReadAt(fd, "f.dlx"), "<missing>") << level;
    }
  });

  CliResult restored = cli.Run({"-d", folder.text()});
  EXPECT_EQ(restored.out, "encrypted 0, decrypted 4, skipped 1 (folder could not be read: 1), failed 0\n");
  DownTheChain(folder.path(), kLevels, false, [&](int level, int fd) {
    if (reachable.count(level) || unreachable.count(level)) {
      EXPECT_EQ(ReadAt(fd, "f"), content(level)) << level;
    }
  });
  RemoveTree(folder.path());
}

TEST(OddTreesTest, NamesAtTheLimitsComeBackOrKeepTheirSource) {
  enum Outcome { kComesBack, kKeptNameNotWhole, kNotWritten };
  struct Case {
    std::string name;
    Outcome outcome;
  };
  std::string longest, longChinese;
  for (int n = 0; n < 85; ++n) longest += "分";  // 255 bytes
  for (int n = 0; n < 82; ++n) longChinese += "分";
  longChinese += "x.txt";  // with ".dlx" 255 bytes; in the log 169
  const Case cases[] = {
      {"with  blanks .txt", kComesBack},
      {" leading and trailing blanks ", kComesBack},
      {"俓 and 昞.txt", kComesBack},   // in the log their second bytes are backslashes
      {"¥ 😀.txt", kComesBack},         // four bytes each in the log
      {"分割# #割#.txt", kComesBack},  // the record end marker's characters, but not it
      {longChinese, kComesBack},
      {"0123456789abcdef0123456789abcdef==like a record.txt", kComesBack},
      {"-d", kComesBack},
      {"*?[x](y).txt", kComesBack},
      {std::string(251, 'n'), kComesBack},  // with ".dlx" the longest name a folder holds
      {"line\nbreak.txt", kKeptNameNotWhole},
      {"carriage\rreturn", kKeptNameNotWhole},
      {"分#割# in UTF-8.txt", kKeptNameNotWhole},       // the record end marker
      {"a\xB7\xD6#\xB8\xEE#b.txt", kKeptNameNotWhole},  // not UTF-8: its bytes in code page 936
      {"\xff\xfe not UTF-8 \xc3.txt", kKeptNameNotWhole},
      {"\xee\x9e\x8d private use", kKeptNameNotWhole},  // U+E78D: no GB18030 bytes in glibc
      {"back\\slash", kComesBack},                      // one file's name on Linux
      {std::string(252, 'n'), kNotWritten},             // its ".dlx" name would be too long
      {longest, kNotWritten},
  };
  TempFolder home, folder;
  CliRunner cli(home.path());
  FileMap files;
  std::size_t comesBack = 0, kept = 0, notWritten = 0;
  for (const Case& c : cases) {
    files[c.name] = "content of " + c.name;
    comesBack += c.outcome == kComesBack;
    kept += c.outcome == kKeptNameNotWhole;
    notWritten += c.outcome == kNotWritten;
  }
  WriteFiles(folder.path(), files);

  CliResult result = cli.Run({"-d", folder.text()});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "encrypted " + std::to_string(comesBack + kept) + ", decrypted 0, skipped 0, failed " +
                            std::to_string(notWritten) + " (output not written: " + std::to_string(notWritten) +
                            "), sources kept " + std::to_string(kept) +
                            " (name cannot be recorded whole, source kept: " + std::to_string(kept) + ")\n");
  ExpectSmallMemory(result, "names at the limits");
  const FileMap after = FilesBelow(folder.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto source = after.find(c.name), output = after.find(c.name + ".dlx");
    EXPECT_EQ(source != after.end(), c.outcome != kComesBack);
    EXPECT_EQ(output != after.end(), c.outcome != kNotWritten);
    if (output != after.end()) {
      EXPECT_TRUE(output->second == Enciphered(files[c.name]));
    }
  }
  EXPECT_TRUE(WorkFilesBelow(folder.path()).empty());
  ExpectNothingLost(cli, folder.path(), files);
}

// Links inside a folder, to folders (looping back or leading out) and to files (inside,
// outside, in a ring, nowhere), are neither entered nor converted: a job with delete once
// followed one out of the folder and deleted files elsewhere.
TEST(OddTreesTest, LinksInsideAFolderAreNeitherFollowedNorConverted) {
  TempFolder home, folder, elsewhere;
  CliRunner cli(home.path());
  const FileMap files = {{"a.txt", "a"}, {"sub/b.txt", "b"}, {"sub/deeper/c.txt", "c"}};
  WriteFiles(folder.path(), files);
  WriteFiles(elsewhere.path(), {{"o.txt", "outside"}, {"deep/p.txt", "p"}});
  const fs::path root = folder.path();
  fs::create_directory_symlink("..", root / "sub/up");
  fs::create_directory_symlink(".", root / "sub/self");
  fs::create_directory_symlink("../..", root / "sub/deeper/back");
  fs::create_directory_symlink(root, root / "sub/deeper/top");
  fs::create_directory_symlink(elsewhere.path() / "deep", root / "away");
  fs::create_symlink("ring2", root / "ring1");
  fs::create_symlink("ring1", root / "ring2");
  fs::create_symlink("nowhere", root / "dangling");
  fs::create_symlink(elsewhere.path() / "o.txt", root / "outside");
  fs::create_symlink("a.txt", root / "sub/alias");

  CliResult result = cli.Run({"-d", folder.text()});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "encrypted 3, decrypted 0, skipped 10 (link, not followed: 10), failed 0\n");
  ExpectSmallMemory(result, "links that loop");
  EXPECT_EQ(FilesBelow(root), (FileMap{{"a.txt.dlx", Enciphered("a")},
                                       {"sub/b.txt.dlx", Enciphered("b")},
                                       {"sub/deeper/c.txt.dlx", Enciphered("c")}}));
  for (const char* link : {"sub/up", "sub/self", "sub/deeper/back", "sub/deeper/top", "away", "ring1", "ring2",
                           "dangling", "outside", "sub/alias"}) {
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(root / link))) << link;
  }
  EXPECT_EQ(FilesBelow(elsewhere.path()), (FileMap{{"o.txt", "outside"}, {"deep/p.txt", "p"}}));
  ExpectNothingLost(cli, root, files);
}

// What is named directly is converted as it always was: a link to a folder is walked, a link
// to a file is encrypted as that file's content and the link goes, not the file.
TEST(OddTreesTest, ALinkNamedDirectlyIsFollowed) {
  TempFolder home, folder, elsewhere;
  CliRunner cli(home.path());
  WriteFiles(elsewhere.path(), {{"box/in.txt", "in"}, {"o.txt", "outside"}});
  fs::create_directory_symlink(elsewhere.path() / "box", folder.path() / "box");
  fs::create_symlink(elsewhere.path() / "o.txt", folder.path() / "outside");
  CliResult result = cli.Run({"-d", (folder.path() / "box").string(), (folder.path() / "outside").string()});
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(FilesBelow(elsewhere.path()), (FileMap{{"box/in.txt.dlx", Enciphered("in")}, {"o.txt", "outside"}}));
  EXPECT_EQ(FilesBelow(folder.path()), (FileMap{{"outside.dlx", Enciphered("outside")}}));
}

TEST(OddTreesTest, AFolderOfAHundredThousandEmptyFiles) {
  TempFolder folder;
  std::string refusal;
  // A tmpfs spares the disk 200,000 names; the job is the same on any file system.
  auto disk = PrivateMount::Mount(folder.path(), "tmpfs", "size=256m,nr_inodes=400k,mode=0777", refusal);
  if (!disk) std::printf("no tmpfs of its own (%s): on the disk instead\n", refusal.c_str());
  const fs::path work = folder.path() / "many";
  fs::create_directories(work);
  CliRunner cli(folder.path() / "home");
  // The sanitizers' build looks for faults of memory, which a fifth of the files shows as well;
  // the plain build holds the whole count to its memory bound.
  const int kFiles = SanitizedBuild() ? 20000 : 100000;
  const std::string count = std::to_string(kFiles);
  {
    int fd = ::open(work.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int n = 0; n < kFiles; ++n) {
      int file = ::openat(fd, ("f" + std::to_string(n)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      ASSERT_GE(file, 0);
      ::close(file);
    }
    ::close(fd);
  }
  auto names = [&] {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(work)) found.insert(entry.path().filename().string());
    return found;
  };

  CliResult encrypted = cli.Run({"-d", work.string()});
  EXPECT_EQ(encrypted.status, 0);
  EXPECT_EQ(encrypted.out, "encrypted " + count + ", decrypted 0, skipped 0, failed 0\n");
  ExpectSmallMemory(encrypted, "100,000 empty files encrypted");
  std::set<std::string> after = names();
  EXPECT_EQ(after.size(), static_cast<std::size_t>(kFiles));
  EXPECT_EQ(after.count("f0.dlx") + after.count("f" + std::to_string(kFiles - 1) + ".dlx"), 2u);

  CliResult decrypted = cli.Run({"-d", work.string()});
  EXPECT_EQ(decrypted.status, 0);
  EXPECT_EQ(decrypted.out, "encrypted 0, decrypted " + count + ", skipped 0, failed 0\n");
  ExpectSmallMemory(decrypted, "100,000 empty files decrypted");
  std::set<std::string> expected;
  for (int n = 0; n < kFiles; ++n) expected.insert("f" + std::to_string(n));
  EXPECT_TRUE(names() == expected) << "each empty file comes back under its own name";
}

}  // namespace
}  // namespace qerith::e2e
