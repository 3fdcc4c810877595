// What the command line does with what it may not touch: files it cannot read, folders it cannot
// enter, a target folder it cannot write, and a name log it cannot read, write or even create.
// Root passes every permission check, so as root the program runs as "nobody". Each case ends
// with nothing lost, and the summary and the exit status tell what was left undone.
#include <sys/stat.h>

#include <functional>

#include "fault_support.h"
#include "support/temp_folder.h"

namespace qerith::e2e {
namespace {

using qerith::test::TempFolder;

class PermissionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string refusal;
    auto found = UnprivilegedUser(refusal);
    if (!found) GTEST_SKIP() << refusal;
    user = *found;
    if (user.switchUser) cli.RunAs(user.uid, user.gid, user.program);
  }
  // Hands everything to the user the program runs as.
  void GiveAll() {
    GiveTree(home.path(), user);
    GiveTree(work.path(), user);
  }
  void Mode(const fs::path& path, mode_t mode) { ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path; }

  TempFolder home;
  TempFolder work;
  CliRunner cli{home.path()};
  TestUser user;
};

TEST_F(PermissionTest, UnreadableFilesAndFoldersThatCannotBeEnteredAreNamedAndLeftAsTheyAre) {
  const FileMap files = {{"ok.txt", "fine"},
                         {"secret.txt", "no reading"},
                         {"locked/inner.txt", "in a folder that cannot be listed"},
                         {"unenterable/inner.txt", "in a folder that can be listed, not entered"},
                         {"sealed.dlx", "an encrypted file that cannot be read"}};
  WriteFiles(work.path(), files);
  GiveAll();
  Mode(work.path() / "secret.txt", 0);
  Mode(work.path() / "sealed.dlx", 0);
  Mode(work.path() / "locked", 0);
  Mode(work.path() / "unenterable", 0644);

  CliResult result = cli.Run({"-d", work.text()});
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_EQ(result.out, "encrypted 1, decrypted 0, skipped 4 (unreadable: 3, folder could not be read: 1), failed 0\n");
  // With the system's reason where it refused.
  for (const char* named : {"secret.txt: unreadable (Permission denied)", "sealed.dlx: unreadable (Permission denied)",
                            "unenterable/inner.txt: unreadable", "locked: folder could not be read"}) {
    EXPECT_NE(result.err.find(named), std::string::npos) << named << " is not named in:\n" << result.err;
  }

  Mode(work.path() / "secret.txt", 0644);
  Mode(work.path() / "sealed.dlx", 0644);
  Mode(work.path() / "locked", 0755);
  Mode(work.path() / "unenterable", 0755);
  FileMap after = FilesBelow(work.path());
  EXPECT_EQ(after.count("ok.txt.dlx"), 1u);
  EXPECT_EQ(after.size(), files.size()) << "no output beside the files that could not be read";
  FileMap kept = files;
  kept.erase("ok.txt");
  for (const auto& [name, content] : kept) EXPECT_EQ(after[name], content) << name;
  ExpectNothingLost(cli, work.path(), files);
}

TEST_F(PermissionTest, ATargetFolderThatCannotBeWrittenKeepsEverySource) {
  const FileMap files = {{"ro/a.txt", "a"}, {"ro/b.txt", "b"}, {"rw/c.txt", "c"}};
  WriteFiles(work.path(), files);
  GiveAll();
  ASSERT_EQ(cli.Run({"-q", "-d", (work.path() / "rw/c.txt").string()}).status, 0);
  fs::rename(work.path() / "rw/c.txt.dlx", work.path() / "ro/c.txt.dlx");
  Mode(work.path() / "ro", 0555);

  CliResult result = cli.Run({"-d", (work.path() / "ro").string()});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "encrypted 0, decrypted 0, skipped 0, failed 3 (output not written: 3)\n");
  EXPECT_TRUE(WorkFilesBelow(work.path()).empty());
  EXPECT_EQ(FilesBelow(work.path()),
            (FileMap{{"ro/a.txt", "a"}, {"ro/b.txt", "b"}, {"ro/c.txt.dlx", Enciphered("c")}}));

  Mode(work.path() / "ro", 0755);
  EXPECT_EQ(cli.Run({"-q", "-d", (work.path() / "ro").string()}).status, 0);
  EXPECT_EQ(FilesBelow(work.path()),
            (FileMap{{"ro/a.txt.dlx", Enciphered("a")}, {"ro/b.txt.dlx", Enciphered("b")}, {"ro/c.txt", "c"}}));
}

// The name log's folder and file in every state the program cannot change. Where a record cannot
// be made durable its source stays; where it can, the job goes on and a later run restores.
TEST_F(PermissionTest, ANameLogThatCannotBeWrittenReadOrCreatedLosesNoName) {
  auto mode = [](const fs::path& path, mode_t bits) { ASSERT_EQ(::chmod(path.c_str(), bits), 0) << path; };
  struct Case {
    const char* name;
    bool earlierRecord;    // a first run recorded a file before the change
    bool recordsSaved;     // the job's records still become durable
    bool earlierRestores;  // that earlier file can be restored while the change lasts
    std::function<void(const CliRunner&, bool undo)> change;
  };
  const Case cases[] = {
      {"the log folder is missing and cannot be made", false, false, false,
       [&](const CliRunner& c, bool undo) { mode(c.home() / "Documents", undo ? 0755 : 0555); }},
      {"neither the log file nor its folder can be written", true, false, true,
       [&](const CliRunner& c, bool undo) {
         mode(c.LogFile(), undo ? 0644 : 0444);
         mode(c.LogFile().parent_path(), undo ? 0755 : 0555);
       }},
      {"the log file cannot be read", true, true, false,
       [&](const CliRunner& c, bool undo) { mode(c.LogFile(), undo ? 0644 : 0); }},
      {"the log file is read-only in a folder that can be written", true, true, true,
       [&](const CliRunner& c, bool undo) {
         if (!undo) mode(c.LogFile(), 0444);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder caseHome, caseWork;
    CliRunner caseCli(caseHome.path());
    if (user.switchUser) caseCli.RunAs(user.uid, user.gid, user.program);
    FileMap files;
    for (int n = 0; n < 5; ++n) files["batch/f" + std::to_string(n)] = RandomContent(3000, static_cast<unsigned>(n));
    files["earlier.txt"] = "recorded before the change";
    WriteFiles(caseWork.path(), files);
    fs::create_directories(caseHome.path() / "Documents");
    GiveTree(caseHome.path(), user);
    GiveTree(caseWork.path(), user);
    if (c.earlierRecord) {
      ASSERT_EQ(caseCli.Run({"-q", "-d", (caseWork.path() / "earlier.txt").string()}).status, 0);
    }

    c.change(caseCli, false);
    CliResult result = caseCli.Run({"-d", (caseWork.path() / "batch").string()});
    if (c.recordsSaved) {
      EXPECT_EQ(result.status, 0) << result.out << result.err;
      EXPECT_EQ(result.out, "encrypted 5, decrypted 0, skipped 0, failed 0\n");
    } else {
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.out,
                "encrypted 5, decrypted 0, skipped 0, failed 0, sources kept 5 "
                "(name record not saved, source kept: 5)\n");
    }
    if (c.earlierRecord) {
      CliResult earlier = caseCli.Run({"-d", (caseWork.path() / "earlier.txt.dlx").string()});
      EXPECT_EQ(earlier.status, c.earlierRestores ? 0 : 1) << earlier.out;
      if (!c.earlierRestores) {
        EXPECT_NE(earlier.out.find("no name record: 1"), std::string::npos) << earlier.out;
      }
    }
    EXPECT_TRUE(WorkFilesBelow(caseWork.path()).empty());

    c.change(caseCli, true);
    ExpectNothingLost(caseCli, caseWork.path(), files);
  }
}

}  // namespace
}  // namespace qerith::e2e
