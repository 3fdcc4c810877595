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

}  // namespace
}  // namespace qerith::e2e
