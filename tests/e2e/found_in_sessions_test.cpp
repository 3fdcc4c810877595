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
