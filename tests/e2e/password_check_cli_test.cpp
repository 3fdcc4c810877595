// qerith-cli and the password checks beside the name log: a check that refuses the right
// password (forged, or left by a mistake) has a way through that never loses a file, and what a
// wrong password deciphered never leaves a check that vouches for that password.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "common/md5.h"
#include "engine/name_store.h"
#include "engine/password_check.h"
#include "support/temp_folder.h"

namespace qerith::e2e {
namespace {

using qerith::test::Exists;
using qerith::test::ReadFile;
using qerith::test::TempFolder;
using qerith::test::WriteFile;
namespace fs = std::filesystem;

const std::string kContent = "the content that the right password enciphered";

class PasswordCheckCliTest : public ::testing::Test {
 protected:
  PasswordCheckCliTest() : cli(home.path()) { WriteFile(wrongPasswordFile(), "not the password\n"); }
  std::string ChecksFile() const { return cli.LogFile().string() + ".checks"; }
  std::string wrongPasswordFile() const { return (home.path() / "wrong.txt").string(); }
  std::string At(const std::string& name) const { return (work.path() / name).string(); }
  // Encrypts kContent as a.txt into a.txt.dlx under the default password.
  std::string EncryptContent() {
    WriteFile(At("a.txt"), kContent);
    EXPECT_EQ(cli.Run({"-q", "-d", At("a.txt")}).status, 0);
    return ReadFile(At("a.txt.dlx"));
  }
  TempFolder home;
  TempFolder work;
  CliRunner cli;
};

// A checks file of forged checks for the ".dlx" file (a salted and an unsalted one of 16 zero
// bytes) refuses the right password, with and without --without-record, and says where the
// checks are. --ignore-check deciphers all the same to a free name, never over a file, keeps the
// ".dlx" file and says so; deleting the checks file lets the file through again.
TEST_F(PasswordCheckCliTest, AForgedCheckHasAWayThroughThatLosesNothing) {
  const std::string encrypted = EncryptContent();
  const Text digest = DigestText(Bytes(encrypted.begin(), encrypted.end()));
  CheckRecord forgedSalted;
  forgedSalted.digest = digest;
  forgedSalted.salt.logN = 13;
  WriteFile(ChecksFile(), EncodeChecks({UnsaltedCheck(digest, PasswordCheck{}), forgedSalted}));
  WriteFile(At("a.txt"), "another file of the user's");

  for (const std::vector<std::string>& options : {std::vector<std::string>{"-d"}, {"-d", "--without-record"}}) {
    std::vector<std::string> arguments = options;
    arguments.push_back(At("a.txt.dlx"));
    const CliResult refused = cli.Run(arguments);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("wrong password"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find(ChecksFile()), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("--ignore-check"), std::string::npos) << refused.err;
    EXPECT_EQ(ReadFile(At("a.txt.dlx")), encrypted);
  }

  const CliResult ignored = cli.Run({"-d", "--ignore-check", At("a.txt.dlx")});
  EXPECT_EQ(ignored.status, 1) << ignored.out << ignored.err;
  EXPECT_NE(ignored.err.find("password check ignored, .dlx kept"), std::string::npos) << ignored.err;
  EXPECT_EQ(ReadFile(At("a.txt.dlx")), encrypted);
  EXPECT_EQ(ReadFile(At("a.txt")), "another file of the user's");
  std::vector<std::string> restored;
  for (const auto& entry : fs::directory_iterator(work.path())) {
    if (ReadFile(entry.path().string()) == kContent) restored.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(restored.size(), 1u);

  fs::remove(ChecksFile());
  fs::remove(At("a.txt"));
  const CliResult cleared = cli.Run({"-d", At("a.txt.dlx")});
  EXPECT_EQ(cleared.status, 0) << cleared.out << cleared.err;
  EXPECT_EQ(ReadFile(At("a.txt")), kContent);
}

// Deciphering under a wrong password, unverified, and enciphering what came out under that same
// password gives the very bytes of the ".dlx" file back. The check of that encryption would
// vouch for the wrong password and refuse the right one for the ".dlx" file: none is taken.
// Unverified: after the log was cleared, through --without-record; against a check that
// refuses it, through --ignore-check.
TEST_F(PasswordCheckCliTest, AWrongPasswordsCheckNeverDisplacesTheRightOne) {
  for (const bool clearedLog : {true, false}) {
    SCOPED_TRACE(clearedLog ? "log cleared" : "check kept");
    TempFolder fresh;
    cli = CliRunner(fresh.path());
    for (const auto& entry : fs::directory_iterator(work.path())) fs::remove_all(entry.path());
    const std::string encrypted = EncryptContent();
    fs::create_directories(At("kept"));
    fs::copy_file(At("a.txt.dlx"), At("kept/a.txt.dlx"));
    if (clearedLog) {
      ASSERT_TRUE(NameStore(cli.LogFile().string()).DeleteLog());
    }
    const std::string unverified = clearedLog ? "--without-record" : "--ignore-check";
    cli.Run({"-q", "--password-file", wrongPasswordFile(), unverified, At("a.txt.dlx")});
    ASSERT_TRUE(Exists(At("a.txt")));
    ASSERT_NE(ReadFile(At("a.txt")), kContent);  // what the wrong password made of it
    fs::remove(At("a.txt.dlx"));
    cli.Run({"-q", "--password-file", wrongPasswordFile(), "-d", At("a.txt")});
    ASSERT_EQ(ReadFile(At("a.txt.dlx")), encrypted);  // the very same bytes

    const CliResult right = cli.Run({"-d", At("kept/a.txt.dlx")});
    EXPECT_EQ(right.err.find("wrong password"), std::string::npos) << right.err;
    EXPECT_EQ(ReadFile(At("kept/a.txt")), kContent);
    if (!clearedLog) {
      // The right password's check still refuses the wrong one.
      fs::copy_file(At("a.txt.dlx"), At("kept/b.txt.dlx"));
      const CliResult wrong = cli.Run({"--password-file", wrongPasswordFile(), "-d", At("kept/b.txt.dlx")});
      EXPECT_NE(wrong.err.find("wrong password"), std::string::npos) << wrong.err;
    }
  }
}

}  // namespace
}  // namespace qerith::e2e
