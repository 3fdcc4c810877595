// Faults that the random sessions found, each in the smallest form that shows it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli_runner.h"
#include "common/program_values.h"
#include "common/durable_files.h"
#include "engine/file_converter.h"
#include "engine/job_ledger.h"
#include "engine/name_log.h"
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

// A user's ".dlx" file in the name log's folder, renamed to a name that begins with the log's,
// is the user's still: a walk restores it, and so does a job on it alone (session seeds 3090
// and 3100). Walks passed such files over as the program's own, so they never came back; one
// named like a job's ledger ("<log>.job-...") was deleted by the next job as a killed job's.
TEST(FoundInSessionsTest, FilesBesideTheLogNamedLikeItAreTheUsers) {
  TempFolder home;
  CliRunner cli(home.path());
  const fs::path logFolder = cli.LogFile().parent_path();
  const std::string log = cli.LogFile().filename().string();
  WriteFile((logFolder / "notes.txt").string(), "notes kept beside the log");
  ASSERT_EQ(cli.Run({"-q", "-d", (logFolder / "notes.txt").string()}).status, 0);
  for (const std::string& name : {log + ".dlx", log + ".txt.dlx", log + ".journal.old.dlx", log + ".job-notes.dlx"}) {
    SCOPED_TRACE(name);
    fs::rename(logFolder / "notes.txt.dlx", logFolder / name);
    CliResult single = cli.Run({"-d", (logFolder / name).string()});
    EXPECT_EQ(single.status, 0) << single.out << single.err;
    EXPECT_EQ(ReadFile((logFolder / "notes.txt").string()), "notes kept beside the log");
    ASSERT_EQ(cli.Run({"-q", "-d", (logFolder / "notes.txt").string()}).status, 0);
    fs::rename(logFolder / "notes.txt.dlx", logFolder / name);
    CliResult walk = cli.Run({"-d", logFolder.string()});
    EXPECT_EQ(walk.err.find(name + ": the program's own file"), std::string::npos) << walk.err;
    EXPECT_EQ(ReadFile((logFolder / "notes.txt").string()), "notes kept beside the log");
    EXPECT_FALSE(Exists((logFolder / name).string()));
    ASSERT_EQ(cli.Run({"-q", "-d", (logFolder / "notes.txt").string()}).status, 0);
  }
}

// A source whose ".dlx" file had to take a numbered name ("a.txt (2).dlx", since "a.txt.dlx" held
// another content) is deleted only while its record is the one that name leads back to: the
// earliest record of its digest. Another process encrypting a file of the same content under
// another name while this job runs writes that earliest record first; the job, judging by the
// log as it read it at its start, deleted the source all the same, and "a.txt (2).dlx" then came
// back as the other file's name (session seed 10025).
// A large file's group is finished on a helper thread while the job goes on: the same rule holds.
TEST(FoundInSessionsTest, ANumberedOutputsNameIsJudgedOnTheLogAsItStands) {
  std::string large(3 << 20, '\0');
  for (std::size_t n = 0; n < large.size(); ++n) large[n] = static_cast<char>(n * 2654435761u >> 24);
  for (const std::string& content : {std::string("the same content"), large}) {
    SCOPED_TRACE(content.size());
    TempFolder home, work;
    CliRunner cli(home.path());
    WriteFile(work / "a.txt", "another content");
    ASSERT_EQ(cli.Run({"-q", "-d", work / "a.txt"}).status, 0);  // a.txt.dlx holds another content
    WriteFile(work / "a.txt", content);
    WriteFile(work / "twin/z.txt", content);

    // This job reads the log, then another process encrypts the twin, then this job its file.
    PasswordSlot password;
    password.Set(DefaultPassword());
    const std::atomic<bool> stop{false};
    NameStore store(cli.LogFile().string());
    PasswordChecks checks;
    NameLog log(store.Open(&checks));
    JobLedger ledger(store);
    FileConverter::Options options;
    options.checks = &checks;
    options.ledger = &ledger;
    std::vector<FileReport> reports;
    {
      FileConverter converter(
          log, store, password, stop, [&](const FileReport& r) { reports.push_back(r); }, options);
      ASSERT_EQ(cli.Run({"-q", "-d", work / "twin/z.txt"}).status, 0);
      ASSERT_TRUE(converter.EncryptFile(work / "a.txt", /*deleteSource=*/true));
      converter.Commit();
    }
    store.Fold();
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_EQ(reports[0].outputPath, work / "a.txt (2).dlx");

    if (!Exists(work / "a.txt")) {
      CliResult restored = cli.Run({"-d", work / "a.txt (2).dlx"});
      EXPECT_EQ(restored.status, 0) << restored.out << restored.err;
    }
    EXPECT_EQ(ReadFile(work / "a.txt"), content);
    EXPECT_FALSE(Exists(work / "z.txt"));
  }
}

// A file of the user's where the program's folder must be ("tovrel" in the documents folder, or
// deeper down the chain) keeps the name log's folder from being made, and with it the job's
// ledger. Jobs went on without one: a second job took the first one's work file for a user's file,
// and a killed job's work file stayed for good. Such a job converts nothing and names the file in
// the way; once that file is gone, the next job makes the folder and converts.
TEST(FoundInSessionsTest, AFileWhereTheProgramsFolderMustBeStopsTheJob) {
  for (const std::string blocked : {"Documents/tovrel", "Documents/tovrel/soft/Fendari"}) {
    SCOPED_TRACE(blocked);
    TempFolder home, work;
    CliRunner cli(home.path());
    const fs::path inTheWay = home.path() / blocked;
    WriteFile(inTheWay.string(), "a file of the user's");
    WriteFile(work / "a.txt", "the user's file");

    CliResult result = cli.Run({"-d", work / "a.txt"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out,
              "encrypted 0, decrypted 0, skipped 0, failed 1 (this file stands where the program's folder must be; "
              "nothing was converted: 1)\n");
    EXPECT_NE(result.err.find(inTheWay.string() + ": this file stands where the program's folder must be"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(ReadFile(work / "a.txt"), "the user's file");
    EXPECT_FALSE(Exists(work / "a.txt.dlx"));
    EXPECT_EQ(ReadFile(inTheWay.string()), "a file of the user's");

    fs::remove(inTheWay);
    CliResult freed = cli.Run({"-d", work / "a.txt"});
    EXPECT_EQ(freed.status, 0) << freed.out << freed.err;
    EXPECT_FALSE(Exists(work / "a.txt"));
    ASSERT_EQ(cli.Run({"-q", "-d", work / "a.txt.dlx"}).status, 0);
    EXPECT_EQ(ReadFile(work / "a.txt"), "the user's file");
  }
}

// On Linux a backslash is one character of a file's name ("back\\slash.txt"). Such a name was
// encrypted, ending with 0 where the source was kept, but its ".dlx" file could never come back
// ("recorded name unusable"), as if the name were a path of Windows.
TEST(FoundInSessionsTest, ANameWithABackslashComesBack) {
  TempFolder home, work;
  CliRunner cli(home.path());
  const std::string name = "back\\slash.txt";
  WriteFile(work / name, "a name of Linux");
  CliResult encrypted = cli.Run({"-d", work / name});
  EXPECT_EQ(encrypted.status, 0) << encrypted.out << encrypted.err;
  EXPECT_FALSE(Exists(work / name));
  CliResult restored = cli.Run({"-d", work / (name + ".dlx")});
  EXPECT_EQ(restored.status, 0) << restored.out << restored.err;
  EXPECT_EQ(ReadFile(work / name), "a name of Linux");
  EXPECT_FALSE(Exists(work / (name + ".dlx")));
}

}  // namespace
}  // namespace qerith::e2e
