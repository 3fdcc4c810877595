// Faults that the random sessions found, each in the smallest form that shows it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli_runner.h"
#include "engine/durable_files.h"
#include "../unit/temp_folder.h"

namespace qerith::e2e {
namespace {

using qerith::testing::Exists;
using qerith::testing::ReadFile;
using qerith::testing::TempFolder;
using qerith::testing::WriteFile;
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

// Every start rewrites the settings file, and every job's end may rewrite the name log and its
// checks, each through a work file renamed over the file. A process killed in between leaves
// that work file, named like every other, with part of the new content; a job killed while it
// converts leaves its own work files too, and the next job removes those. These are left just
// as a start-up or a fold that was killed leaves them (session seeds 507 and 3027 left one beside
// "pz.ini").
// Disabled until the program removes them: the ledger of the job that is killed names only the
// work files of its conversions, and the settings file is written before any job.
TEST(FoundInSessionsTest, DISABLED_WorkFilesOfKilledWritesOfTheProgramsOwnFilesAreRemovedByTheNextJob) {
  TempFolder home, work;
  CliRunner cli(home.path());
  WriteFile(work / "a.txt", "a");
  ASSERT_EQ(cli.Run({"-q", work / "a.txt"}).status, 0);  // the settings file and the log exist

  const fs::path settingsFolder = cli.SettingsFile().parent_path();
  const fs::path logFolder = cli.LogFile().parent_path();
  const fs::path leftovers[] = {
      settingsFolder / (".qerith-" + UniqueDigits() + ".tmp"),
      logFolder / (".qerith-" + UniqueDigits() + ".tmp"),
  };
  WriteFile(leftovers[0].string(), ReadFile(cli.SettingsFile().string()).substr(0, 20));
  WriteFile(leftovers[1].string(), ReadFile(cli.LogFile().string()).substr(0, 20));

  CliResult next = cli.Run({work / "a.txt.dlx"});
  EXPECT_EQ(next.status, 0) << next.out << next.err;
  for (const fs::path& leftover : leftovers) EXPECT_FALSE(Exists(leftover.string())) << leftover;
  EXPECT_TRUE(Exists(cli.SettingsFile().string()));
  EXPECT_TRUE(Exists(cli.LogFile().string()));
}

}  // namespace
}  // namespace qerith::e2e
