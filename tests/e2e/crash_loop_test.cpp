// Jobs killed at random moments, again and again, and many processes at once: afterwards every
// source still exists or comes back under its name with its bytes, and the name log holds every
// record.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <thread>

#include "fault_support.h"
#include "engine/name_log.h"
#include "engine/name_store.h"
#include "platform/log_code_page.h"
#include "support/temp_folder.h"

namespace qerith::e2e {
namespace {

using qerith::test::TempFolder;

FileMap SomeFiles(int count, const std::string& prefix, std::mt19937& random) {
  FileMap files;
  for (int n = 0; n < count; ++n) {
    files[prefix + "d" + std::to_string(n % 5) + "/file " + std::to_string(n) + ".bin"] =
        RandomContent(1000 + random() % 11000, static_cast<unsigned>(random()));
  }
  return files;
}

// Kills a job at the very moment it deletes a given source: a job opens each source once to
// read it and once more, under a lease, to delete it, so the second open of the goal-th source
// is the goal-th deletion. Through fanotify the open waits until the watcher answers; the job
// is killed while it waits.
class DeletionKiller {
 public:
  // Null, with the reason, where fanotify's permission events cannot be had.
  static std::unique_ptr<DeletionKiller> Watch(const std::vector<fs::path>& folders, std::string& refusal) {
    const int fan = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_LARGEFILE | O_CLOEXEC);
    if (fan < 0) {
      refusal = std::string("fanotify permission events refused: ") + std::strerror(errno);
      return nullptr;
    }
    std::unique_ptr<DeletionKiller> killer(new DeletionKiller(fan));
    for (const fs::path& folder : folders) {
      if (::fanotify_mark(fan, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD, folder.c_str()) != 0) {
        refusal = std::string("cannot watch a folder: ") + std::strerror(errno);
        return nullptr;
      }
    }
    killer->thread_ = std::thread([k = killer.get()] { k->Loop(); });
    return killer;
  }
  ~DeletionKiller() {
    stop_.store(true);
    thread_.join();
    ::close(fan_);
  }
  // Kills the job that opens a source for the `goal`-th deletion. Armed before the job starts:
  // its first opens come at once.
  void Arm(int goal) { goal_.store(goal); }
  bool Fired() const { return fired_.load(); }

 private:
  explicit DeletionKiller(int fan) : fan_(fan) {}
  void Loop() {
    alignas(fanotify_event_metadata) char buffer[8192];
    std::map<ino_t, int> opens;
    int deletions = 0;
    while (!stop_.load()) {
      pollfd p{fan_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      ssize_t size = ::read(fan_, buffer, sizeof buffer);
      if (size <= 0) continue;
      auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
      for (; FAN_EVENT_OK(event, size); event = FAN_EVENT_NEXT(event, size)) {
        if (event->fd < 0) continue;
        struct stat st {};
        if (event->pid != self_ && !fired_.load() && ::fstat(event->fd, &st) == 0 && S_ISREG(st.st_mode) &&
            ++opens[st.st_ino] == 2 && ++deletions == goal_.load()) {
          fired_.store(true);  // before the kill: the test sees the job end right after it
          ::kill(event->pid, SIGKILL);
        }
        fanotify_response allow{event->fd, FAN_ALLOW};
        (void)::write(fan_, &allow, sizeof allow);
        ::close(event->fd);
      }
    }
  }

  int fan_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  const pid_t self_ = ::getpid();  // the test's own opens do not count
  std::atomic<int> goal_{0};
  std::atomic<bool> fired_{false};
};

unsigned Seed() {
  if (const char* fixed = std::getenv("QERITH_FAULT_SEED"))
    return static_cast<unsigned>(std::strtoul(fixed, nullptr, 10));
  return std::random_device()();
}

TEST(CrashLoopTest, KillsAtRandomMomentsLoseNothing) {
  TempFolder folder;
  std::string refusal;
  // Kills do not need a real disk; a tmpfs spares the loop the flushes' time where it can be had.
  auto disk = PrivateMount::Mount(folder.path(), "tmpfs", "mode=0777", refusal);
  const unsigned seed = Seed();
  SCOPED_TRACE("QERITH_FAULT_SEED=" + std::to_string(seed) + (disk ? " on tmpfs" : " on " + refusal));
  std::mt19937 random(seed);

  // How long a whole job takes here (the second of two, the first one setting up the home), so
  // that the kills fall anywhere in one.
  CliRunner cli(folder.path() / "home");
  std::chrono::microseconds whole{};
  for (int run = 0; run < 2; ++run) {
    const fs::path calibration = folder.path() / ("calibration" + std::to_string(run));
    WriteFiles(calibration, SomeFiles(200, "", random));
    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(cli.Run({"-q", "-d", calibration.string()}).status, 0);
    whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
  }

  // Fifty kills; twenty in the sanitizers' build, whose every run is several times slower and
  // which looks for faults of memory, not for the rare moment.
  const int rounds = SanitizedBuild() ? 20 : 50;
  int killedBefore = 0, killedAmidst = 0, killedAfter = 0;  // any source deleted, when killed
  bool exactKills = true;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // The log grows over ten rounds, then a new home starts a new one.
    if (round % 10 == 0) cli = CliRunner(folder.path() / ("home" + std::to_string(round)));
    const fs::path tree = folder.path() / ("round" + std::to_string(round));
    const FileMap files = SomeFiles(200, "", random);
    WriteFiles(tree, files);
    auto deleted = [&] {
      std::size_t gone = 0;
      for (const auto& [name, content] : files) gone += fs::exists(tree / name) ? 0 : 1;
      return gone;
    };
    if (round % 2 == 0) {
      // Any moment of a job: starting, listing, reading, writing, committing, folding the log.
      pid_t pid = cli.Start({"-d", tree.string()});
      std::this_thread::sleep_for(std::chrono::microseconds(random() % (whole.count() + 1)));
      ::kill(pid, SIGKILL);
      CliRunner::Wait(pid);
    } else {
      // Among the deletions: as the job deletes a random one of its sources.
      const int goal = 2 + static_cast<int>(random() % (files.size() - 2));
      std::vector<fs::path> folders{tree};
      for (const auto& entry : fs::directory_iterator(tree)) {
        if (entry.is_directory()) folders.push_back(entry.path());
      }
      std::string noWatch;
      auto killer = DeletionKiller::Watch(folders, noWatch);
      if (killer) killer->Arm(goal);
      pid_t pid = cli.Start({"-d", tree.string()});
      if (killer) {
        CliRunner::Wait(pid);
        EXPECT_TRUE(killer->Fired()) << "the job ended before its deletion " << goal;
      } else {
        // Without fanotify: once that many sources have gone, as near as polling comes.
        exactKills = false;
        siginfo_t info{};
        while (deleted() < static_cast<std::size_t>(goal) &&
               ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0) {
        }
        ::kill(pid, SIGKILL);
        CliRunner::Wait(pid);
      }
    }
    const std::size_t gone = deleted();
    ++(gone == 0 ? killedBefore : gone == files.size() ? killedAfter : killedAmidst);
    ASSERT_TRUE(LogIsReadable(cli));
    ExpectNothingLost(cli, tree, files);
    if (::testing::Test::HasFatalFailure()) return;
    RemoveTree(tree);
  }
  std::printf("killed before any source was deleted: %d, amidst: %d, after all: %d%s\n", killedBefore, killedAmidst,
              killedAfter, exactKills ? "" : " (deletions found by polling)");
  // Every odd round kills amidst the deletions, or the loop proves little.
  if (exactKills) {
    EXPECT_GE(killedAmidst, rounds / 2);
  }
}

// Processes started together on different files and folders, as a file manager starts one per
// selected item, encrypting and decrypting side by side with delete-source.
TEST(ConcurrentJobsTest, ManyProcessesAtOnceKeepEveryRecord) {
  TempFolder home, work;
  CliRunner cli(home.path());
  std::mt19937 random(Seed());
  std::vector<FileMap> folders;
  for (int f = 0; f < 6; ++f) folders.push_back(SomeFiles(60, "folder" + std::to_string(f) + "/", random));
  FileMap singles = SomeFiles(16, "singles/", random);
  FileMap all = singles;
  for (const FileMap& files : folders) {
    all.insert(files.begin(), files.end());
    WriteFiles(work.path(), files);
  }
  WriteFiles(work.path(), singles);

  auto runTogether = [&](const std::vector<std::vector<std::string>>& jobs) {
    std::vector<pid_t> running;
    for (const auto& job : jobs) running.push_back(cli.Start(job));
    for (pid_t pid : running) EXPECT_EQ(CliRunner::Wait(pid), 0);
  };
  // Every folder and every single file encrypted at once.
  std::vector<std::vector<std::string>> jobs;
  for (int f = 0; f < 6; ++f) jobs.push_back({"-d", (work.path() / ("folder" + std::to_string(f))).string()});
  for (const auto& [name, content] : singles) jobs.push_back({"-d", (work.path() / name).string()});
  runTogether(jobs);

  // The log holds every record, and no journal is left to fold.
  EXPECT_FALSE(fs::exists(NameStore(cli.LogFile().string()).JournalPath()));
  std::string records;
  ASSERT_TRUE(LogIsReadable(cli, &records));
  NameLog log(records);
  for (const auto& [name, content] : all) {
    EXPECT_EQ(log.LookUpFormerName(EncipheredDigest(content)),
              platform::LogNameOfFileName(fs::path(name).filename().string()))
        << name;
    EXPECT_FALSE(fs::exists(work.path() / name)) << name;
  }

  // Half the folders come back while new files are encrypted beside them.
  FileMap more = SomeFiles(12, "more/", random);
  WriteFiles(work.path(), more);
  jobs.clear();
  for (int f = 0; f < 3; ++f) jobs.push_back({"-d", (work.path() / ("folder" + std::to_string(f))).string()});
  for (const auto& [name, content] : more) jobs.push_back({"-d", (work.path() / name).string()});
  runTogether(jobs);
  all.insert(more.begin(), more.end());
  ASSERT_TRUE(LogIsReadable(cli, &records));
  NameLog after(records);
  for (const auto& [name, content] : more) {
    EXPECT_EQ(after.LookUpFormerName(EncipheredDigest(content)),
              platform::LogNameOfFileName(fs::path(name).filename().string()))
        << name;
  }
  ExpectNothingLost(cli, work.path(), all);
}

}  // namespace
}  // namespace qerith::e2e
