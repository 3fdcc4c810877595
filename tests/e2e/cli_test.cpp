// qerith-cli end to end, each test with its own home folder: conversions, options, exit
// statuses, and the rules that keep every file and every name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <random>
#include <thread>

#include "cli_runner.h"
#include "common/md5.h"
#include "common/whole_file.h"
#include "engine/name_log.h"
#include "engine/name_log_codec.h"
#include "engine/rc4.h"
#include "support/temp_folder.h"

namespace qerith::e2e {
namespace {

using qerith::test::Exists;
using qerith::test::ReadFile;
using qerith::test::TempFolder;
using qerith::test::WriteFile;
namespace fs = std::filesystem;

// RC4 is its own inverse, so this gives the encrypted form of plain content and the plain form of
// encrypted content alike.
std::string Cipher(const std::string& data, const std::string& key) {
  Bytes out = Rc4Transform(Bytes(data.begin(), data.end()), CipherKey(key));
  return std::string(out.begin(), out.end());
}

// Every regular file below a folder, by path relative to it, with its content.
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // Folders, pipes and other special entries are left out, so a comparison of trees says nothing
    // about them.
    if (entry.is_regular_file())
      files[entry.path().lexically_relative(root).string()] = ReadFile(entry.path().string());
  }
  return files;
}

// Each test gets fresh folders, so no name log or settings carry over from another. `home` must
// stay declared before `cli`, whose constructor takes its path.
class CliTest : public ::testing::Test {
 protected:
  CliTest() : cli(home.path()) {}
  // Reads the log anew at each call and gives the decoded text, so that a test can compare records
  // or append to them.
  Text LogText() const { return DecodeNameLog(ReadFile(cli.LogFile().string())); }
  TempFolder home;
  TempFolder work;
  CliRunner cli;
};

TEST_F(CliTest, EncryptsAndRestoresUnderTheFormerNameWhateverTheEncryptedFileIsCalled) {
  WriteFile(work / "report.txt", "quarterly numbers");
  CliResult encrypted = cli.Run({work / "report.txt"});
  EXPECT_EQ(encrypted.status, 0) << encrypted.err;
  EXPECT_EQ(encrypted.out, "encrypted 1, decrypted 0, skipped 0, failed 0\n");
  EXPECT_TRUE(Exists(work / "report.txt"));  // sources stay without --delete-source
  // No password option was given, so the output must match the cipher under this default key.
  EXPECT_EQ(ReadFile(work / "report.txt.dlx"), Cipher("quarterly numbers", "30516948"));

  // With the source gone and the encrypted file under an unrelated name, "report.txt" can come
  // only from the record that the first run left in the name log.
  fs::remove(work.path() / "report.txt");
  fs::rename(work.path() / "report.txt.dlx", work.path() / "zz9.dlx");
  CliResult decrypted = cli.Run({"-d", work / "zz9.dlx"});
  EXPECT_EQ(decrypted.status, 0) << decrypted.err;
  EXPECT_EQ(decrypted.out, "encrypted 0, decrypted 1, skipped 0, failed 0\n");
  // The whole tree is compared, which also shows that -d removed "zz9.dlx".
  EXPECT_EQ(Tree(work.path()), (std::map<std::string, std::string>{{"report.txt", "quarterly numbers"}}));
}

TEST_F(CliTest, AFolderTreeGoesAndComesBackWhole) {
  // Includes an empty file, hidden entries, a name with blanks and non-ASCII letters, and "x.DLX",
  // which is to be encrypted like the others and become "x.DLX.dlx".
  const std::map<std::string, std::string> original = {
      {"a.txt", "a"},           {".hidden", "dot file"}, {"sub/b.bin", std::string(70000, 'b')},
      {"sub/deep/c", "c"},      {"x.DLX", "upper case"}, {"名字 with blanks.txt", "中文"},
      {"sub/.cache/d.txt", ""},
  };
  for (const auto& [name, content] : original) WriteFile(work / name, content);
  CliResult first = cli.Run({"--delete-source", work.text()});
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, "encrypted 7, decrypted 0, skipped 0, failed 0\n");
  auto encrypted = Tree(work.path());
  // Seven files in all, each with its ".dlx" name found below, leave no room for a source that was
  // kept; with the sources still there it would be fourteen.
  EXPECT_EQ(encrypted.size(), 7u);
  for (const auto& [name, content] : original) EXPECT_EQ(encrypted.count(name + ".dlx"), 1u) << name;

  CliResult second = cli.Run({"-d", work.text()});
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(Tree(work.path()), original);
}

TEST_F(CliTest, PasswordFromAFile) {
  WriteFile(work / "a.txt", "secret stuff");
  // Only the first line counts, and its carriage return is not part of the password either.
  WriteFile(home / "pw", "my own password\r\nsecond line ignored\n");
  CliResult result = cli.Run({"--password-file", home / "pw", "-d", work / "a.txt"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(ReadFile(work / "a.txt.dlx"), Cipher("secret stuff", "my own password"));
  // Also covers the form with an equals sign. This run's result is not kept; the restored content
  // below is what shows that it worked.
  cli.Run({"--password-file=" + (home / "pw"), "-d", work / "a.txt.dlx"});
  EXPECT_EQ(ReadFile(work / "a.txt"), "secret stuff");
}

// The name log and the key take the Windows program's bytes (code page 936, or GB18030 beyond
// it), so that a ".dlx" file and its log carry over between the systems.
TEST_F(CliTest, NamesAndPasswordsTakeTheWindowsProgramsBytes) {
  WriteFile(work / "报告.txt", "quarterly numbers");
  WriteFile(home / "pw", "密码\n");
  CliResult result = cli.Run({"--password-file", home / "pw", "-d", work / "报告.txt"});
  EXPECT_EQ(result.status, 0) << result.err;
  const std::string encrypted = ReadFile(work / "报告.txt.dlx");
  EXPECT_EQ(encrypted, Cipher("quarterly numbers", "\xC3\xDC\xC2\xEB"));
  // The record is keyed by the digest of the encrypted bytes, not of the source, which is why a
  // renamed ".dlx" file can still be matched.
  const std::string digest = DigestText(encrypted.data(), encrypted.size());
  EXPECT_EQ(LogText(), digest + "==\xB1\xA8\xB8\xE6.txt\xB7\xD6#\xB8\xEE#\r\n");

  // Records as the Windows program writes them: a second byte 0x5C is no separator, and the
  // one-byte euro sign of code page 936 is the euro sign.
  const std::map<std::string, std::string> windowsNames = {{"\x82\x5C.txt", "俓.txt"},
                                                           {"\x80 \xB1\xA8.txt", "€ 报.txt"}};
  Text log = LogText();
  for (const auto& [logged, name] : windowsNames) {
    const std::string bytes = Cipher("content of " + name, "\xC3\xDC\xC2\xEB");
    // The extra "x" makes the file's name differ from the logged one, so that a name merely
    // stripped of ".dlx" would not pass.
    WriteFile(work / (name + "x.dlx"), bytes);
    // Appended to the log the program wrote, so its own record for the first file stays and one
    // run must restore all three.
    log += NameRecord(DigestText(bytes.data(), bytes.size()), LogName(logged));
  }
  WriteFile(cli.LogFile(), EncodeNameLog(log));
  result = cli.Run({"--password-file", home / "pw", "-d", work.text()});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(Tree(work.path()), (std::map<std::string, std::string>{{"报告.txt", "quarterly numbers"},
                                                                   {"俓.txt", "content of 俓.txt"},
                                                                   {"€ 报.txt", "content of € 报.txt"}}));
}

TEST_F(CliTest, UsageErrorsExitWithTwo) {
  // No arguments at all, an unknown option, an option without its value, and a password file that
  // does not exist are among the cases.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--frobnicate", "x"},
      {"--password-file"},
      {"--password", "x", "y"},
      {"--password-file", "/no/such/file", "x"},
  };
  for (const auto& arguments : cases) {
    CliResult result = cli.Run(arguments);
    EXPECT_EQ(result.status, 2) << (arguments.empty() ? "(none)" : arguments[0]);
    EXPECT_NE(result.err.find("qerith-cli:"), std::string::npos);
  }
  // Help that was asked for is no error: it exits with 0 and goes to standard output, while the
  // messages above go to standard error.
  CliResult help = cli.Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: qerith-cli"), std::string::npos);
}

TEST_F(CliTest, StrongModeOptionsThatCannotBeUsedExitWithTwoAndTouchNothing) {
  WriteFile(work / "a.txt", "a");
  WriteFile(work / "not-keys.txt", "no key here\n");
  // Covers options without a value, options that exclude each other, malformed keys, and key files
  // that are missing or hold no key. Where an input is named it is the existing "a.txt", so the
  // refusal cannot be blamed on a missing source.
  const std::vector<std::vector<std::string>> cases = {
      {"-r"},
      {"--identity"},
      {"-p", "-r", "age1ql3z7hjy54pw3hyww5ayyfg7zqgvc7w3j2elw8zmrj2kg5sfn9aqmcac8p", work / "a.txt"},
      {"--age", "-p", work / "a.txt"},
      {"-r", "age1notakey", work / "a.txt"},
      {"--recipient=AGE-SECRET-KEY-1", work / "a.txt"},
      {"-R", work / "not-keys.txt", work / "a.txt"},
      {"-R", work / "missing.txt", work / "a.txt"},
      {"-i", work / "not-keys.txt", work / "a.txt"},
      {"-i", work / "missing.txt", work / "a.txt"},
  };
  for (const auto& arguments : cases) {
    CliResult result = cli.Run(arguments);
    EXPECT_EQ(result.status, 2) << arguments[0] << " " << (arguments.size() > 1 ? arguments[1] : "");
    EXPECT_NE(result.err.find("qerith-cli:"), std::string::npos) << result.err;
  }
  // Compared once after all the cases: an output written, or a source changed or removed, by any
  // one of them would show here.
  EXPECT_EQ(Tree(work.path()), (std::map<std::string, std::string>{{"a.txt", "a"}, {"not-keys.txt", "no key here\n"}}));
}

TEST_F(CliTest, SkippedAndFailedFilesAreNamedAndExitWithOne) {
  WriteFile(work / "orphan.dlx", "no record for this");
  // Opening a pipe for reading blocks while nobody writes to it, so a program that simply opened
  // this one would never return from the run.
  ASSERT_EQ(::mkfifo((work / "pipe").c_str(), 0600), 0);
  CliResult result = cli.Run({"-d", work.text()});
  // Skipped files alone are enough for status 1, as the summary below counts no failure.
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "encrypted 0, decrypted 0, skipped 2 (unreadable: 1, no name record: 1), failed 0\n");
  EXPECT_NE(result.err.find("orphan.dlx: no name record"), std::string::npos) << result.err;
  // Though -d was given, a file that could not be converted must stay.
  EXPECT_TRUE(Exists(work / "orphan.dlx"));
  EXPECT_FALSE(Exists(work / "pipe.dlx"));
}

TEST_F(CliTest, SettingsAndLogLiveBelowTheDocumentsFolder) {
  // The file is found below the test's home because the runner passes no XDG_CONFIG_HOME. "$HOME"
  // in its value has to be replaced by that home folder.
  WriteFile(home / ".config/user-dirs.dirs",
            "# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
  WriteFile(work / "a.txt", "a");
  cli.Run({work / "a.txt"});
  // The paths are put together here because the runner's LogFile and SettingsFile assume a folder
  // named "Documents".
  const fs::path soft = home.path() / "Dokumente/tovrel/soft";
  EXPECT_TRUE(fs::is_directory(soft / "Fendari"));
  EXPECT_TRUE(Exists((soft / "Fendari/加密日志.ini").string()));
  // The folder did not exist at the first start, so the program's name is written at the next.
  EXPECT_EQ(ReadFile((soft / "pz.ini").string()).find("程序名"), std::string::npos);
  cli.Run({work / "a.txt"});
  const std::string settings = ReadFile((soft / "pz.ini").string());
  EXPECT_NE(settings.find("程序名=qerith-cli\r\n"), std::string::npos) << settings;
  // The section is named by the digest of the program file's own bytes, so it is worked out from
  // the same file that the runner starts, not written down as a constant that each build would
  // break.
  const std::string section = "[" + DigestText(ReadWholeFile(QERITH_CLI_PATH)) + "]";
  EXPECT_NE(settings.find(section), std::string::npos) << settings;
}

}  // namespace
}  // namespace qerith::e2e
