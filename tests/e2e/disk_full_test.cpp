// The disk fills up in the middle of a folder job, on a small tmpfs mounted for the test: first
// under the files, then under the name log. No source goes before its whole output and its
// record are on disk, the log stays readable, and the summary names what failed.
#include "fault_support.h"
#include "support/temp_folder.h"

namespace qerith::e2e {
namespace {

using qerith::test::TempFolder;

class DiskFullTest : public ::testing::Test {
 protected:
  TempFolder home;
  TempFolder work;
  CliRunner cli{home.path()};
};

// The number after a word of the summary ("failed 3" gives 3 for "failed").
std::size_t Count(const std::string& summary, const std::string& word) {
  std::size_t at = summary.find(word + " ");
  return at == std::string::npos ? 0 : std::stoul(summary.substr(at + word.size() + 1));
}

TEST_F(DiskFullTest, TheFilesDiskFillsUp) {
  std::string refusal;
  auto disk = PrivateMount::Mount(work.path(), "tmpfs", "size=4m,mode=0777", refusal);
  if (!disk) GTEST_SKIP() << "cannot give the files a small disk of their own: " << refusal;
  // About 3 MB on a 4 MiB disk: the outputs fill it within the first group of files, each group's
  // deleted sources make room again, and the next group fills it again.
  FileMap files;
  for (unsigned n = 0; n < 150; ++n)
    files["d" + std::to_string(n % 3) + "/f" + std::to_string(n)] = RandomContent(20000, n);
  WriteFiles(work.path(), files);

  CliResult result = cli.Run({"-d", work.text()});
  EXPECT_EQ(result.status, 1);
  const std::size_t encrypted = Count(result.out, "encrypted"), failed = Count(result.out, "failed");
  EXPECT_GT(encrypted, 0u) << result.out;
  EXPECT_GT(failed, 0u) << result.out;
  EXPECT_EQ(encrypted + failed, files.size()) << result.out;
  EXPECT_NE(result.out.find("(output not written: " + std::to_string(failed) + ")"), std::string::npos) << result.out;
  EXPECT_NE(result.err.find(": output not written"), std::string::npos);
  EXPECT_TRUE(WorkFilesBelow(work.path()).empty());

  // Restoring needs room too: first on the full disk, where what cannot be written stays
  // encrypted, then with room again.
  std::vector<std::string> encryptedFiles{"-d"};
  for (const auto& [name, content] : files) {
    if (!fs::exists(work.path() / name)) encryptedFiles.push_back((work.path() / (name + ".dlx")).string());
  }
  FileMap before = FilesBelow(work.path());
  const std::uint64_t filler = fs::space(work.path()).available;
  WriteFiles(work.path(), {{"filler", std::string(filler > 8192 ? filler - 8192 : 0, 'x')}});
  CliResult cramped = cli.Run(encryptedFiles);
  EXPECT_EQ(cramped.status, 1);
  EXPECT_GT(Count(cramped.out, "failed"), 0u) << cramped.out;
  fs::remove(work.path() / "filler");
  EXPECT_TRUE(WorkFilesBelow(work.path()).empty());

  ASSERT_TRUE(disk->Remount("size=64m"));
  ExpectNothingLost(cli, work.path(), files);
}

TEST_F(DiskFullTest, TheNameLogsDiskFillsUp) {
  std::string refusal;
  // Room for the settings file and the journal of one group of 1024 records (about 180 KiB),
  // not of two: the second group's records cannot be saved, the third's fit again.
  auto disk = PrivateMount::Mount(home.path(), "tmpfs", "size=256k,mode=0777", refusal);
  if (!disk) GTEST_SKIP() << "cannot give the name log a small disk of its own: " << refusal;
  FileMap files;
  for (unsigned n = 0; n < 2200; ++n) {
    files["f" + std::to_string(n) + "-" + std::string(120, 'n')] = RandomContent(200, n);
  }
  WriteFiles(work.path(), files);

  CliResult result = cli.Run({"-d", work.text()});
  EXPECT_EQ(result.status, 1);
  const std::size_t kept = Count(result.out, "sources kept");
  EXPECT_EQ(Count(result.out, "encrypted"), files.size()) << result.out;
  EXPECT_GT(kept, 0u) << result.out;
  EXPECT_LT(kept, files.size()) << result.out;
  EXPECT_NE(result.out.find("(name record not saved, source kept: " + std::to_string(kept) + ")"), std::string::npos)
      << result.out;
  // Every deleted source has its record on the full disk, in the log or in its journal.
  std::string records;
  ASSERT_TRUE(LogIsReadable(cli, &records));
  std::size_t deleted = 0;
  for (const auto& [name, content] : files) {
    if (fs::exists(work.path() / name)) continue;
    ++deleted;
    EXPECT_NE(records.find(EncipheredDigest(content) + "==" + name + "\xB7\xD6#\xB8\xEE#\r\n"), std::string::npos)
        << name;
  }
  EXPECT_EQ(deleted, files.size() - kept);

  ASSERT_TRUE(disk->Remount("size=16m"));
  ExpectNothingLost(cli, work.path(), files);
}

}  // namespace
}  // namespace qerith::e2e
