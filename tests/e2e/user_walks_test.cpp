// Ways that users really walk, each of which once lost a file, a name or a content: a file
// beside its own ".dlx" file, the documents folder converted whole, twins under a numbered
// name, a wrong password, work files of killed jobs, files that other programs hold open.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "cli_runner.h"
#include "common/whole_file.h"
#include "support/temp_folder.h"

namespace qerith::e2e {
namespace {

using qerith::test::Exists;
using qerith::test::ReadFile;
using qerith::test::TempFolder;
using qerith::test::WriteFile;
namespace fs = std::filesystem;

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class UserWalksTest : public ::testing::Test {
 protected:
  UserWalksTest() : cli(home.path()) {}

  std::string PasswordFile(const std::string& password) {
    const Text path = secrets / ("pw-" + password);
    WriteFile(path, password + "\n");
    return path;
  }
  // Whether the content comes back from the folder: the file is there with it, or its ".dlx"
  // file is there and restores it (in a copy of the folder and the home, which stay as they are).
  bool Recoverable(const fs::path& folder, const std::string& name, const std::string& content) {
    if (Exists((folder / name).string()) && ReadFile((folder / name).string()) == content) return true;
    TempFolder scratch;
    fs::copy(folder, scratch.path() / "work", fs::copy_options::recursive);
    fs::copy(home.path(), scratch.path() / "home", fs::copy_options::recursive);
    CliRunner copy(scratch.path() / "home");
    const fs::path dlx = scratch.path() / "work" / (name + ".dlx");
    if (!fs::exists(dlx)) return false;
    copy.Run({"-q", dlx.string()});
    return ReadFile((scratch.path() / "work" / name).string()) == content;
  }

  TempFolder home;
  TempFolder work;
  TempFolder secrets;
  CliRunner cli;
};

// A file was encrypted with its source kept (the command line's default); later the folder was
// converted with delete: the encryption's output matched the existing ".dlx" file and the
// restoration's output matched the existing file, and both sources were deleted.
TEST_F(UserWalksTest, AFileBesideItsOwnDlxFileKeepsACopyOfItsContent) {
  const std::map<std::string, std::string> files = {
      {"a.txt", "alpha"}, {"b.bin", std::string(70000, 'b')}, {"empty", ""}};
  for (const auto& [name, content] : files) {
    WriteFile(work / name, content);
    ASSERT_EQ(cli.Run({"-q", work / name}).status, 0);
  }
  CliResult result = cli.Run({"-d", work.text()});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.out.find("source holds the content of a deleted file, kept: 3"), std::string::npos) << result.out;
  for (const auto& [name, content] : files) EXPECT_TRUE(Recoverable(work.path(), name, content)) << name;
}

// The same with two processes, one encrypting a file with delete while the other restores its
// ".dlx" file with delete; many such pairs at once.
TEST_F(UserWalksTest, TwoProcessesOnAFileAndItsDlxFileKeepACopyOfItsContent) {
  std::map<std::string, std::string> files;
  std::vector<std::string> keep{"-q"};
  for (int n = 0; n < 40; ++n) {
    const std::string name = "f" + std::to_string(n);
    files[name] = "content " + std::to_string(n);
    WriteFile(work / name, files[name]);
    keep.push_back(work / name);
  }
  ASSERT_EQ(cli.Run(keep).status, 0);
  std::vector<pid_t> running;
  for (const auto& [name, content] : files) {
    running.push_back(cli.Start({"-q", "-d", work / name}));
    running.push_back(cli.Start({"-q", "-d", work / (name + ".dlx")}));
  }
  for (pid_t pid : running) CliRunner::Wait(pid);
  for (const auto& [name, content] : files) {
    ASSERT_TRUE(Recoverable(work.path(), name, content))
        << name << (Exists(work / name) ? " is there with " + ReadFile(work / name) : " is gone")
        << (Exists(work / (name + ".dlx")) ? ", its .dlx is there" : ", its .dlx is gone");
  }
}

// A user who "encrypts all my documents" drops the documents folder, where the name log and the
// settings live: they stay as they are, and the names recorded before come back.
TEST_F(UserWalksTest, EncryptingTheDocumentsFolderKeepsTheProgramsOwnFiles) {
  WriteFile(work / "first.txt", "encrypted before");
  ASSERT_EQ(cli.Run({"-d", work / "first.txt"}).status, 0);
  const fs::path documents = home.path() / "Documents";
  WriteFile((documents / "letter.txt").string(), "a letter");
  WriteFile((documents / "pz.ini").string(), "a user's own pz.ini, elsewhere than the program's");
  const std::string logBefore = ReadFile(cli.LogFile().string());

  CliResult result = cli.Run({"-d", documents.string()});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.out.find("the program's own file"), std::string::npos) << result.out;
  EXPECT_EQ(Count(result.out, "encrypted 2,"), 1u) << result.out;  // the letter and the user's pz.ini
  EXPECT_TRUE(Exists(cli.SettingsFile().string()));
  EXPECT_TRUE(Exists((documents / "letter.txt.dlx").string()));
  EXPECT_TRUE(Exists((documents / "pz.ini.dlx").string()));
  EXPECT_EQ(ReadFile(cli.LogFile().string()).substr(0, logBefore.size() - 9),
            logBefore.substr(0, logBefore.size() - 9));
  for (const auto& entry : fs::recursive_directory_iterator(cli.LogFile().parent_path())) {
    EXPECT_NE(entry.path().extension(), ".dlx") << entry.path();
  }
  ASSERT_EQ(cli.Run({"-d", work / "first.txt.dlx"}).status, 0);
  EXPECT_EQ(ReadFile(work / "first.txt"), "encrypted before");
}

// Twins (one content under two names) and outputs that go to a numbered name because a
// different ".dlx" file holds the plain one: a source goes only when its name comes back from
// the output under the name the output really got.
TEST_F(UserWalksTest, TwinsAndNumberedOutputsNeverLoseTheSourcesName) {
  struct Case {
    const char* what;
    bool twinBefore;   // b.txt of the same content was encrypted (and kept) before
    bool targetTaken;  // a different a.txt.dlx is there, so the output is "a.txt (2).dlx"
    bool sourceDeleted;
  };
  const Case cases[] = {
      {"plain", false, false, true},
      {"numbered output", false, true, true},
      {"twin", true, false, true},
      {"twin and numbered output", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder, caseHome;
    CliRunner run(caseHome.path());
    if (c.twinBefore) {
      WriteFile(folder / "b.txt", "same");
      ASSERT_EQ(run.Run({"-q", folder / "b.txt"}).status, 0);
    }
    if (c.targetTaken) WriteFile(folder / "a.txt.dlx", "a different file");
    WriteFile(folder / "a.txt", "same");
    run.Run({"-q", "-d", folder / "a.txt"});
    EXPECT_EQ(Exists(folder / "a.txt"), !c.sourceDeleted);
    const Text output = folder / (c.targetTaken ? "a.txt (2).dlx" : "a.txt.dlx");
    ASSERT_TRUE(Exists(output));
    if (!c.sourceDeleted) continue;
    // Without a twin the output comes back as a.txt under any name; with one, under the name it
    // was given (renamed, it gives the earlier twin's name, as the lookup always did).
    Text restore = output;
    if (!c.twinBefore) {
      restore = folder / "renamed.dlx";
      fs::rename(output, restore);
    }
    ASSERT_EQ(run.Run({"-q", "-d", restore}).status, 0);
    EXPECT_EQ(ReadFile(folder / "a.txt"), "same");
  }
}

// With another password than the one it was encrypted with, a ".dlx" file used to be restored
// as unreadable bytes under its name, and deleted.
TEST_F(UserWalksTest, AWrongPasswordWritesNothingAndKeepsTheDlxFile) {
  WriteFile(work / "secret.txt", "the secret");
  ASSERT_EQ(cli.Run({"-q", "-d", "--password-file", PasswordFile("1234"), work / "secret.txt"}).status, 0);
  const std::string dlx = ReadFile(work / "secret.txt.dlx");
  for (const std::vector<std::string>& wrong :
       {std::vector<std::string>{"-d", work / "secret.txt.dlx"},
        std::vector<std::string>{"-d", "--password-file", PasswordFile("9999"), work.text()},
        std::vector<std::string>{"-d", "--without-record", work / "secret.txt.dlx"}}) {
    CliResult result = cli.Run(wrong);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.out.find("failed 1 (wrong password: 1)"), std::string::npos) << result.out;
    EXPECT_NE(result.err.find("wrong password"), std::string::npos) << result.err;
    EXPECT_EQ(fs::directory_iterator(work.path())->path().filename(), "secret.txt.dlx");
    EXPECT_EQ(ReadFile(work / "secret.txt.dlx"), dlx);
  }
  ASSERT_EQ(cli.Run({"-q", "-d", "--password-file", PasswordFile("1234"), work / "secret.txt.dlx"}).status, 0);
  EXPECT_EQ(ReadFile(work / "secret.txt"), "the secret");
}

// A ".dlx" file written before its check was kept (or by another program) has none, and is
// restored as it always was.
TEST_F(UserWalksTest, ADlxFileWithoutACheckIsRestoredAsBefore) {
  WriteFile(work / "old.txt", "from an earlier version");
  ASSERT_EQ(cli.Run({"-q", "-d", work / "old.txt"}).status, 0);
  fs::remove(cli.LogFile().string() + ".checks");
  ASSERT_EQ(cli.Run({"-q", "-d", work / "old.txt.dlx"}).status, 0);
  EXPECT_EQ(ReadFile(work / "old.txt"), "from an earlier version");
}

// Without its name record (a cleared log, a new machine), a ".dlx" file can still give back its
// content under its own name; the ".dlx" file always stays.
TEST_F(UserWalksTest, WithoutARecordTheContentComesBackUnderTheDlxFilesName) {
  WriteFile(work / "report.txt", "the report");
  ASSERT_EQ(cli.Run({"-q", "-d", work / "report.txt"}).status, 0);
  fs::rename(work / "report.txt.dlx", work / "x.dlx");
  fs::remove(cli.LogFile());
  EXPECT_EQ(cli.Run({"-q", "-d", work / "x.dlx"}).status, 1);  // no name record: nothing written
  EXPECT_FALSE(Exists(work / "x"));

  CliResult result = cli.Run({"-d", "--without-record", work / "x.dlx"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.out.find("restored without a name record, .dlx kept: 1"), std::string::npos) << result.out;
  EXPECT_EQ(ReadFile(work / "x"), "the report");
  EXPECT_TRUE(Exists(work / "x.dlx"));
  // A taken name gets a number; the same content already there counts as restored.
  WriteFile(work / "x", "another file");
  EXPECT_EQ(cli.Run({"-q", "--without-record", work / "x.dlx"}).status, 0);
  EXPECT_EQ(ReadFile(work / "x (2)"), "the report");
  EXPECT_EQ(ReadFile(work / "x"), "another file");
}

// A name holding the record end marker "分#割#" cannot be recorded whole. Its record was written
// all the same, cut at the marker: the ".dlx" file came back under the part before it ("结尾")
// and, with -d, was deleted, the name lost. Such a name gets no record: encrypting it keeps the
// source and does not end as if all were well, its ".dlx" file has no name record, and it comes
// back whole through --without-record, under its own name without ".dlx".
TEST_F(UserWalksTest, ANameHoldingTheRecordMarkerGetsNoRecord) {
  for (const std::string name : {"结尾分#割#", "中分#割#间.txt"}) {
    SCOPED_TRACE(name);
    const std::string content = "content of " + name;
    WriteFile(work / name, content);
    for (const bool deleteSource : {false, true}) {
      std::vector<std::string> arguments{work / name};
      if (deleteSource) arguments.insert(arguments.begin(), "-d");
      CliResult encrypted = cli.Run(arguments);
      EXPECT_EQ(encrypted.status, 1) << deleteSource;
      EXPECT_NE(encrypted.out.find("sources kept 1 (name cannot be recorded whole, source kept: 1)"), std::string::npos)
          << encrypted.out;
      EXPECT_EQ(ReadFile(work / name), content);
      fs::remove(work / (name + ".dlx"));
    }
    ASSERT_EQ(cli.Run({"-q", work / name}).status, 1);
    fs::remove(work / name);  // the user trusts the ".dlx" file

    CliResult restored = cli.Run({"-d", work / (name + ".dlx")});
    EXPECT_EQ(restored.status, 1);
    EXPECT_NE(restored.out.find("skipped 1 (no name record: 1)"), std::string::npos) << restored.out;
    EXPECT_EQ(fs::directory_iterator(work.path())->path().filename(), name + ".dlx");

    CliResult whole = cli.Run({"-d", "--without-record", work / (name + ".dlx")});
    EXPECT_NE(whole.out.find("restored without a name record, .dlx kept: 1"), std::string::npos) << whole.out;
    EXPECT_EQ(ReadFile(work / name), content);
    EXPECT_TRUE(Exists(work / (name + ".dlx")));
    fs::remove(work / name);
    fs::remove(work / (name + ".dlx"));
  }
}

// With neither a record nor a check (a cleared log), --without-record deciphers under whatever
// password is in force: under a wrong one it wrote garbage and said nothing of it. Each such
// file is named as one whose password could not be verified, counted apart from kept sources,
// and its ".dlx" file stays; the right password gives the content back all the same.
TEST_F(UserWalksTest, WithoutACheckTheRestoredContentIsNamedUnverified) {
  WriteFile(work / "plan.txt", "the plan");
  ASSERT_EQ(cli.Run({"-q", "-d", "--password-file", PasswordFile("1234"), work / "plan.txt"}).status, 0);
  fs::remove(cli.LogFile());
  fs::remove(cli.LogFile().string() + ".checks");
  for (const std::string password : {"9999", "1234"}) {
    SCOPED_TRACE(password);
    for (const bool deleteSource : {false, true}) {
      std::vector<std::string> arguments{"--without-record", "--password-file", PasswordFile(password),
                                         work / "plan.txt.dlx"};
      if (deleteSource) arguments.insert(arguments.begin(), "-d");
      CliResult result = cli.Run(arguments);
      EXPECT_EQ(result.status, 1);
      EXPECT_NE(result.err.find("plan.txt.dlx: password could not be verified (if it was wrong, the output is "
                                "garbage), .dlx kept"),
                std::string::npos)
          << result.err;
      EXPECT_EQ(result.out, "encrypted 0, decrypted 1, skipped 0, failed 0, password not verified 1\n");
      EXPECT_TRUE(Exists(work / "plan.txt.dlx"));
      EXPECT_EQ(ReadFile(work / "plan.txt") == "the plan", password == "1234");
      fs::remove(work / "plan.txt");
    }
  }
}

// A job killed in the middle of a large file leaves its work file; the next job of the user
// removes it, wherever it is. A file of the user's that only looks like a work file is converted.
TEST_F(UserWalksTest, WorkFilesOfAKilledJobGoAndLookalikesAreConverted) {
  std::string big(96 << 20, '\0');
  for (std::size_t n = 0; n < big.size(); n += 4096) big[n] = static_cast<char>(n >> 12);
  WriteFile(work / "big.bin", big);
  pid_t pid = cli.Start({"-d", work / "big.bin"});
  auto workFiles = [&] {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(work.path())) {
      if (entry.path().filename().string().rfind(".qerith-", 0) == 0) found.push_back(entry.path());
    }
    return found;
  };
  for (int n = 0; n < 2000 && workFiles().empty(); ++n) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ::kill(pid, SIGKILL);
  CliRunner::Wait(pid);
  const auto left = workFiles();
  if (left.empty()) GTEST_SKIP() << "the job ended before it could be killed with its work file";

  TempFolder elsewhere;
  WriteFile(elsewhere / ".qerith-0123456789abcdef.tmp", "a file of the user's");
  CliResult result = cli.Run({"-d", elsewhere.text()});
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_TRUE(workFiles().empty());
  EXPECT_EQ(ReadFile(work / "big.bin"), big);
  EXPECT_TRUE(Exists(elsewhere / ".qerith-0123456789abcdef.tmp.dlx"));
}

// A program that truncated a file and has not written its new bytes yet (as a shell's ">"
// does) holds it open: the job must not delete it under the writer.
TEST_F(UserWalksTest, ASourceThatAnotherProgramHoldsOpenIsKept) {
  WriteFile(work / "log.txt", "");
  const int probe = ::open((work / "log.txt").c_str(), O_RDONLY);
  ASSERT_GE(probe, 0);
  const bool leases = ::fcntl(probe, F_SETLEASE, F_WRLCK) == 0;
  if (leases) ::fcntl(probe, F_SETLEASE, F_UNLCK);
  ::close(probe);
  if (!leases) GTEST_SKIP() << "this file system offers no leases; the exact checks alone decide there";

  const int writer = ::open((work / "log.txt").c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(writer, 0);
  CliResult result = cli.Run({"-d", work / "log.txt"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.out.find("source in use by another program, kept: 1"), std::string::npos) << result.out;
  ASSERT_TRUE(Exists(work / "log.txt"));
  ASSERT_EQ(::write(writer, "written late", 12), 12);
  ::close(writer);
  EXPECT_EQ(ReadFile(work / "log.txt"), "written late");
}

}  // namespace
}  // namespace qerith::e2e
