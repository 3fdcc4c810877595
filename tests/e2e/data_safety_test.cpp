// What the command line does when things go wrong: killed jobs, interrupted jobs, logs that are
// not ours, several processes at once. After each, every file is either where it was, or comes
// back under its name with its bytes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <map>
#include <optional>
#include <random>
#include <thread>

#include "cli_runner.h"
#include "engine/name_log_codec.h"
#include "engine/name_store.h"
#include "support/temp_folder.h"

namespace qerith::e2e {
namespace {

using qerith::test::Exists;
using qerith::test::ReadFile;
using qerith::test::TempFolder;
using qerith::test::WriteFile;
namespace fs = std::filesystem;

std::map<std::string, std::string> MakeFiles(const TempFolder& work, int count, std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::map<std::string, std::string> files;
  for (int n = 0; n < count; ++n) {
    std::string name = "d" + std::to_string(n % 7) + "/file" + std::to_string(n) + ".bin";
    std::string content(size + random() % 1000, '\0');
    for (char& c : content) c = static_cast<char>(random());
    WriteFile(work / name, content);
    files[name] = content;
  }
  return files;
}

// Every original file is still there unchanged, or its ".dlx" file restores it.
void ExpectNothingLost(const CliRunner& cli, const TempFolder& work, const std::map<std::string, std::string>& files) {
  std::vector<std::string> encrypted;
  for (const auto& [name, content] : files) {
    if (!Exists(work / name)) encrypted.push_back(work / (name + ".dlx"));
  }
  // A job runs even when there is nothing to restore: every job folds pending records.
  if (encrypted.empty()) encrypted.push_back(work / "nothing-to-restore");
  std::vector<std::string> arguments{"-q", "-d"};
  arguments.insert(arguments.end(), encrypted.begin(), encrypted.end());
  cli.Run(arguments);
  for (const auto& [name, content] : files) {
    ASSERT_TRUE(Exists(work / name)) << name << " is lost";
    ASSERT_EQ(ReadFile(work / name), content) << name << " came back changed";
  }
}

// The process's exit status, or 128 + its signal; nullopt when it did not end within `most`
// (it is then killed).
std::optional<int> WaitAtMost(pid_t pid, std::chrono::seconds most) {
  const auto giveUp = std::chrono::steady_clock::now() + most;
  while (std::chrono::steady_clock::now() < giveUp) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(pid, SIGKILL);
  CliRunner::Wait(pid);
  return std::nullopt;
}

class DataSafetyTest : public ::testing::Test {
 protected:
  DataSafetyTest() : cli(home.path()) {}
  TempFolder home;
  TempFolder work;
  CliRunner cli;
};

TEST_F(DataSafetyTest, AJobKilledAtAnyMomentLosesNothing) {
  std::mt19937 random(42);
  for (int round = 0; round < 4; ++round) {
    TempFolder tree;
    auto files = MakeFiles(tree, 300, 20000, static_cast<unsigned>(round));
    pid_t pid = cli.Start({"-d", tree.text()});
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 200));
    ::kill(pid, SIGKILL);
    CliRunner::Wait(pid);
    ExpectNothingLost(cli, tree, files);
    // The records of the killed job survived in the journal and reached the log.
    EXPECT_FALSE(Exists(NameStore(cli.LogFile().string()).JournalPath()));
  }
}

TEST_F(DataSafetyTest, CtrlCStopsCleanlyBeforeTheJobEnds) {
  auto files = MakeFiles(work, 40, 2 << 20, 9);
  pid_t pid = cli.Start({"-d", work.text()});
  // Stopped as soon as the job writes its first work file, with most of the files still to do
  // (a fixed wait lets a fast machine finish the whole job first).
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  auto writing = [&] {
    std::error_code error;  // the job changes the folders while they are looked at
    for (auto it = fs::recursive_directory_iterator(work.path(), error); !error && it != fs::end(it);
         it.increment(error)) {
      if (it->path().filename().string().rfind(".qerith-", 0) == 0) return true;
    }
    return false;
  };
  while (!writing() && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::kill(pid, SIGINT);
  // The job takes the stop between two pieces of a file and ends with files it never touched:
  // that is the bound here, which no load of the machine stretches, where a time would be. How
  // long a stop takes is measured by the benchmarks (bench/jobs_bench.py).
  const std::optional<int> status = WaitAtMost(pid, std::chrono::minutes(1));
  ASSERT_TRUE(status) << "the job did not stop";
  EXPECT_EQ(*status, 130);
  std::size_t untouched = 0;
  for (const auto& [name, content] : files) {
    if (Exists(work / name) && !Exists(work / (name + ".dlx"))) ++untouched;
  }
  EXPECT_GT(untouched, 0u) << "the job ran to its end instead of stopping";
  // No work file is left behind, and everything done so far can be undone.
  for (const auto& entry : fs::recursive_directory_iterator(work.path())) {
    EXPECT_EQ(entry.path().filename().string().rfind(".qerith-", 0), std::string::npos) << entry.path();
  }
  ExpectNothingLost(cli, work, files);
}

TEST_F(DataSafetyTest, ALogThatIsNotOursIsKeptAside) {
  fs::create_directories(cli.LogFile().parent_path());
  WriteFile(cli.LogFile().string(), "a log from somewhere else");
  WriteFile(work / "a.txt", "a");
  EXPECT_EQ(cli.Run({"-d", work / "a.txt"}).status, 0);
  EXPECT_EQ(ReadFile(cli.LogFile().string() + ".unreadable"), "a log from somewhere else");
  EXPECT_EQ(cli.Run({"-d", work / "a.txt.dlx"}).status, 0);
  EXPECT_EQ(ReadFile(work / "a.txt"), "a");
}

TEST_F(DataSafetyTest, SeveralProcessesAtOnceKeepEveryRecord) {
  auto files = MakeFiles(work, 24, 3000, 5);
  std::vector<pid_t> running;
  for (const auto& [name, content] : files) running.push_back(cli.Start({"-d", work / name}));
  for (pid_t pid : running) EXPECT_EQ(CliRunner::Wait(pid), 0);
  for (const auto& [name, content] : files) ASSERT_FALSE(Exists(work / name)) << name;
  EXPECT_EQ(cli.Run({"-q", "-d", work.text()}).status, 0);
  for (const auto& [name, content] : files) EXPECT_EQ(ReadFile(work / name), content) << name;
}

TEST_F(DataSafetyTest, TwinFilesComeBackUnderTheirOwnNames) {
  WriteFile(work / "one.txt", "identical");
  WriteFile(work / "two.txt", "identical");
  cli.Run({"-d", work.text()});
  cli.Run({"-d", work.text()});
  EXPECT_EQ(ReadFile(work / "one.txt"), "identical");
  EXPECT_EQ(ReadFile(work / "two.txt"), "identical");
}

TEST_F(DataSafetyTest, NamesThatCannotBeRecordedWholeKeepTheirSource) {
  const std::string name = "line\nbreak.txt";
  WriteFile(work / name, "x");
  CliResult result = cli.Run({"-d", work / name});
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(Exists(work / name));
  EXPECT_NE(result.out.find("sources kept 1"), std::string::npos) << result.out;
}

TEST_F(DataSafetyTest, AnEmptyPathStartsNoJob) {
  CliResult result = cli.Run({""});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "encrypted 0, decrypted 0, skipped 0, failed 0\n");
}

TEST_F(DataSafetyTest, AFileThatExistsUnderTheRestoredNameIsNotReplaced) {
  WriteFile(work / "a.txt", "original");
  cli.Run({"-d", work / "a.txt"});
  WriteFile(work / "a.txt", "a newer file with the same name");
  EXPECT_EQ(cli.Run({"-d", work / "a.txt.dlx"}).status, 0);
  EXPECT_EQ(ReadFile(work / "a.txt"), "a newer file with the same name");
  EXPECT_EQ(ReadFile(work / "a (2).txt"), "original");
}

}  // namespace
}  // namespace qerith::e2e
