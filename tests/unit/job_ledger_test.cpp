// What running jobs tell each other through their ledgers, and what becomes of the ledger and
// the work files of a job that was killed; and which files are the program's own.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/durable_files.h"
#include "engine/framed_entries.h"
#include "engine/job_ledger.h"
#include "engine/name_store.h"
#include "engine/program_files.h"
#include "support/temp_folder.h"

namespace qerith {
namespace {

using test::Exists;
using test::ReadFile;
using test::TempFolder;
using test::WriteFile;
namespace fs = std::filesystem;

class JobLedgerTest : public ::testing::Test {
 protected:
  JobLedgerTest() : store(logs / "log.ini") {}
  std::vector<fs::path> Ledgers() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(logs.path())) {
      if (entry.path().filename().string().rfind("log.ini.job-", 0) == 0) found.push_back(entry.path());
    }
    return found;
  }
  TempFolder logs;
  TempFolder work;
  NameStore store;
};

TEST_F(JobLedgerTest, ARunningJobsWorkFilesAreKnownToOtherJobs) {
  const Text mine = TemporarySiblingPath(work / "a.txt");
  const Text lookalike = work / ".qerith-0123456789abcdef.tmp";
  auto running = std::make_unique<JobLedger>(store);
  running->WillCreate(mine);
  WriteFile(mine, "being written");
  WriteFile(lookalike, "a file of the user's");
  JobLedger other(store);
  EXPECT_TRUE(other.IsLiveWorkFile(mine));
  EXPECT_TRUE(running->IsLiveWorkFile(mine));
  EXPECT_FALSE(other.IsLiveWorkFile(lookalike));
  running.reset();
  EXPECT_FALSE(other.IsLiveWorkFile(mine));
  EXPECT_EQ(Ledgers().size(), 1u);  // the other's own
}

TEST_F(JobLedgerTest, AKilledJobsLedgerGoesWithTheWorkFilesItNames) {
  const Text left = TemporarySiblingPath(work / "big.bin");
  const Text lookalike = work / ".qerith-0123456789abcdef.tmp";
  fs::path copy;
  {
    JobLedger killed(store);
    killed.WillCreate(left);
    WriteFile(left, "half an output");
    // What a killed job leaves: its ledger as written, with no one holding its lock, under a
    // ledger's name.
    copy = fs::path(store.logFilePath() + ".job-" + UniqueDigits());
    fs::copy_file(killed.path(), copy);
  }
  WriteFile(lookalike, "a file of the user's");
  ASSERT_TRUE(Exists(left));
  JobLedger next(store);
  EXPECT_FALSE(Exists(left));
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_EQ(ReadFile(lookalike), "a file of the user's");
}

// Found by an audit: a dead ledger naming a relative work file's path had that name deleted in
// the folder where the job stood. Jobs record absolute paths only; a relative one is no job's.
TEST_F(JobLedgerTest, ADeadLedgerNamingARelativePathDeletesNothing) {
  const Text name = ".qerith-0123456789abcdef.tmp";
  WriteFile(work / name, "a file where the program stands");
  const auto folder = platform::QueryPath(work.text());
  ASSERT_TRUE(folder);
  Text payload;
  for (std::uint64_t value : {folder->device, folder->inode}) {
    for (int n = 0; n < 8; ++n) payload += static_cast<char>(value >> (8 * n));
  }
  const fs::path forged(store.logFilePath() + ".job-" + UniqueDigits());
  WriteFile(forged.string(), FramedEntry('W', payload + name) + FramedEntry('W', payload + "./" + name));
  const fs::path before = fs::current_path();
  fs::current_path(work.path());
  { JobLedger next(store); }
  fs::current_path(before);
  EXPECT_EQ(ReadFile(work / name), "a file where the program stands");
  EXPECT_FALSE(fs::exists(forged));
}

TEST_F(JobLedgerTest, WhatARunningJobReliesOnIsKnownUntilItEnds) {
  const FileObject source{1, 2};
  const FileObject holder{1, 3};
  auto running = std::make_unique<JobLedger>(store);
  JobLedger other(store);
  running->WillDelete(source, holder);
  EXPECT_EQ(running->ReliedUpon(), std::set<FileObject>{holder});
  EXPECT_EQ(other.ReliedUpon(), std::set<FileObject>{holder});
  running.reset();
  EXPECT_TRUE(other.ReliedUpon().empty());
}

TEST(ProgramFilesTest, TheStoresFilesAndTheSettingsAreOursWhereTheyLieOnly) {
  TempFolder logs, settings, elsewhere;
  NameStore store(logs / "log.ini");
  store.Open();
  const Text settingsFile = settings / "pz.ini";
  WriteFile(settingsFile, "[s]");
  WriteFile(store.ChecksPath(), "");
  WriteFile(logs / "log.ini.unreadable (2)", "moved aside");
  const Text settingsWork = TemporarySiblingPath(settingsFile);
  WriteFile(settingsWork, "a settings file being written");
  fs::create_hard_link(store.logFilePath(), elsewhere.path() / "a link to the log");
  WriteFile(elsewhere / "pz.ini", "a user's file of the same name");
  WriteFile(elsewhere / "log.ini", "and another");
  const ProgramFiles own(store, {settingsFile});

  auto contains = [&](const Text& path) { return own.Contains(path, *platform::QueryPath(path)); };
  for (const Text& path : {store.logFilePath(), store.ChecksPath(), Text(logs / "log.ini.unreadable (2)"), settingsFile,
                           settingsWork, Text(elsewhere / "a link to the log")}) {
    EXPECT_TRUE(contains(path)) << path;
  }
  EXPECT_FALSE(contains(elsewhere / "pz.ini"));
  EXPECT_FALSE(contains(elsewhere / "log.ini"));
}

}  // namespace
}  // namespace qerith
