// Random whole sessions of a user against a model of the user's files: files made, encrypted and
// restored, one by one and by folders, to ".dlx" and to ".age" files side by side, with and
// without delete-source, with the right password (or key passphrase) and a wrong one, ".dlx" and
// ".age" files renamed, damaged copies of ".age" files, passwords changed, the log cleared in the
// window, the documents folder dropped, two jobs at once, jobs killed or stopped with Ctrl-C and
// run again.
// After every step nothing of the user's may be lost (see World's checks).
//
// QERITH_SESSION_SEED=n replays the session of seed n (the same steps, except where a kill or
// two jobs at once fall differently); QERITH_SESSIONS and QERITH_SESSION_STEPS run more;
// QERITH_SESSION_KEEP=folder keeps the files of each session there, at its end and before its
// last step.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <thread>

#include "fault_support.h"
#include "session_paths.h"
#include "session_world.h"
#include "support/temp_folder.h"

namespace qerith::e2e::session {
namespace {

using qerith::test::TempFolder;

unsigned long Setting(const char* name, unsigned long otherwise) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::strtoul(value, nullptr, 10) : otherwise;
}

// What the sessions did in all, for the summary.
struct Tally {
  int sessions = 0, steps = 0, jobs = 0, kills = 0, interrupts = 0, clears = 0, pairs = 0, drops = 0;
  int ageJobs = 0, damagedAge = 0;
  int onlyAfterClearing = 0;         // contents that came back only once the log was cleared again
  int onlyThroughWrongPassword = 0;  // contents left only in what a wrong password deciphered
  int programFolderLeftovers = 0;    // work files of killed processes beside the settings file and the log
};

class Session {
 public:
  Session(const fs::path& root, unsigned seed, Tally& tally) : world_(root), random_(seed), tally_(tally) {}

  // Runs the steps; false (with the failure recorded) at the first step that lost something.
  // `keepBefore`, when given, receives a copy of the world before each step (to look into a
  // step that failed).
  bool Run(int steps, const fs::path& keepBefore = fs::path()) {
    MakeFirstFiles();
    for (int step = 0; step < steps; ++step) {
      ++tally_.steps;
      if (!keepBefore.empty()) {
        RemoveTree(keepBefore);
        fs::create_directories(keepBefore);
        fs::copy(world_.root(), keepBefore, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
      }
      const int roll = Pick(100);
      if (roll < 14) {
        CreateFiles();
      } else if (roll < 38) {
        if (!RunJobs({PlanJob()})) return false;
      } else if (roll < 44) {
        if (!DropOnWindow()) return false;
      } else if (roll < 52) {
        if (!RunJobs({DocumentsJob()})) return false;
      } else if (roll < 57) {
        if (!RenameEncrypted()) return false;
      } else if (roll < 59) {
        if (!DamageAgeCopy()) return false;
      } else if (roll < 65) {
        ChangePassword();
      } else if (roll < 71) {
        if (!ClearLog()) return false;
      } else if (roll < 83) {
        ++tally_.pairs;
        if (!RunJobs({PlanJob(), PlanJob()})) return false;
      } else {
        if (!StopAndRunAgain()) return false;
      }
    }
    return true;
  }

  int OnlyAfterClearing() const { return world_.OnlyAfterClearing(); }
  int OnlyThroughWrongPassword() const { return world_.OnlyThroughWrongPassword(); }
  int ProgramFolderLeftovers() const { return world_.ProgramFolderLeftovers(); }

  std::string History() const {
    std::ostringstream out;
    for (std::size_t n = 0; n < history_.size(); ++n) out << "  " << n << ": " << history_[n] << "\n";
    return out.str();
  }

 private:
  int Pick(int below) { return static_cast<int>(random_() % static_cast<unsigned>(below)); }
  template <typename T>
  const T& OneOf(const std::vector<T>& list) {
    return list[static_cast<std::size_t>(Pick(static_cast<int>(list.size())))];
  }

  std::string NewContent() {
    const int roll = Pick(100);
    if (roll < 10) return std::string();
    if (roll < 35 && !world_.items().empty()) return world_.ContentOf(OneOf(world_.items()).content);  // a twin
    if (roll < 45) {
      std::string text;
      for (int n = Pick(40); n >= 0; --n) text += "第" + std::to_string(n) + "行 的 文字\n";
      return text;
    }
    if (roll < 50 && bigFiles_ < 3) {
      ++bigFiles_;
      return RandomContent((1 + Pick(4)) << 20, static_cast<unsigned>(random_()));
    }
    if (roll < 65) return RandomContent(20000 + Pick(200000), static_cast<unsigned>(random_()));
    return RandomContent(1 + Pick(3000), static_cast<unsigned>(random_()));
  }

  // A free name in the folder: names with blanks and Chinese characters, names of the
  // program's own files met elsewhere, a name like a work file, names like numbered ones.
  std::string FreeName(const std::string& folder) {
    static const std::vector<std::string> kNames = {"报告 2024.txt",
                                                    "a.txt",
                                                    "b.txt",
                                                    "照片 一.jpg",
                                                    "notes",
                                                    "新建 文本文档.txt",
                                                    "数据 (旧).bin",
                                                    ".隐藏",
                                                    "x.DLX",
                                                    "readme.txt",
                                                    "a (2).txt",
                                                    "a.txt (2)",
                                                    "空 格 .md",
                                                    "名字.tar.gz",
                                                    " 前导空格.txt",
                                                    "加密日志.ini",
                                                    "加密日志.ini.txt",
                                                    "加密日志.ini.job-1.txt",
                                                    "pz.ini",
                                                    kNamedLikeWorkFile};
    for (int attempt = 0; attempt < 8; ++attempt) {
      const std::string name = OneOf(kNames);
      // The program's own files are not the user's to make; names that merely begin like theirs are.
      if ((folder == "home/Documents/tovrel/soft/Fendari" && name == "加密日志.ini") ||
          (folder == "home/Documents/tovrel/soft" && name == "pz.ini")) {
        continue;
      }
      if (!fs::exists(fs::symlink_status(world_.Absolute(folder + "/" + name)))) return name;
    }
    for (int n = 1;; ++n) {
      const std::string name = "文件 " + std::to_string(n) + ".txt";
      if (!fs::exists(fs::symlink_status(world_.Absolute(folder + "/" + name)))) return name;
    }
  }

  std::string UserFolder() {
    std::vector<std::string> folders = world_.UserFolders();
    return OneOf(folders);
  }

  void MakeFirstFiles() {
    for (const char* folder : {"tree", "tree/子文件夹", "tree/子文件夹/深 一层", "outside", "outside/内层",
                               "home/Documents", "home/Documents/tovrel/soft/Fendari"}) {
      for (int n = 1 + Pick(3); n > 0; --n) {
        const std::string path = std::string(folder) + "/" + FreeName(folder);
        world_.CreateFile(path, NewContent());
      }
    }
    history_.push_back("the first files");
  }

  void CreateFiles() {
    std::ostringstream shown;
    shown << "the user makes";
    for (int n = 1 + Pick(4); n > 0; --n) {
      std::string path;
      // Often a new file under the name of one that is encrypted now (the report saved again),
      // so that a file and a ".dlx" file of another content stand side by side.
      std::vector<std::string> away;
      for (const Item& item : world_.items()) {
        if (!fs::exists(fs::symlink_status(world_.Absolute(item.path)))) away.push_back(item.path);
      }
      if (!away.empty() && Pick(3) == 0) {
        path = OneOf(away);
      } else {
        std::string folder = UserFolder();
        if (Pick(8) == 0) {
          folder += "/新 文件夹 " + std::to_string(Pick(3));
          fs::create_directories(world_.Absolute(folder));
        }
        path = folder + "/" + FreeName(folder);
      }
      world_.CreateFile(path, NewContent());
      shown << " " << path;
    }
    history_.push_back(shown.str());
  }

  void ChangePassword() {
    password_ = (password_ + 1 + Pick(World::kPasswords - 1)) % World::kPasswords;
    history_.push_back("the password is now " + std::to_string(password_));
  }

  Job MakeJob(const std::string& path, bool deleteSource, int password, bool withoutRecord, bool age = false) {
    Job job;
    job.password = password;
    job.age = age;
    job.deleteSource = deleteSource;
    job.withoutRecord = withoutRecord;
    if (age) {
      job.arguments.push_back("--age");
      ++tally_.ageJobs;
    }
    if (deleteSource) job.arguments.push_back("-d");
    if (withoutRecord) job.arguments.push_back("--without-record");
    for (const std::string& a : world_.PasswordArguments(password)) job.arguments.push_back(a);
    job.arguments.push_back(world_.Absolute(path).string());
    const std::string real = world_.Relative(world_.Absolute(path));
    if (fs::is_directory(world_.Absolute(path))) {
      job.scope = Scope{real, std::nullopt};
    } else {
      job.scope = Scope{fs::path(real).parent_path().string(), real};
    }
    job.shown = std::string("qerith-cli") + (age ? " --age" : "") + (deleteSource ? " -d" : "") +
                (withoutRecord ? " --without-record" : "") +
                (password != 0 ? " --password-file " + std::to_string(password) : "") + " '" + path + "'";
    return job;
  }

  // A job on a random path: a file (plain, ".dlx" or ".age"), a folder, a link to a folder, now
  // and then one of the program's own files; mostly with the password in force; on the command
  // line often encrypting to ".age" files. The window offers no --without-record, and here
  // encrypts to ".dlx" files only.
  Job PlanJob(bool commandLine = true) {
    const bool deleteSource = Pick(10) < 6;
    const int password = Pick(7) == 0 ? Pick(World::kPasswords) : password_;
    const bool withoutRecord = commandLine && Pick(10) == 0;
    const bool age = commandLine && Pick(10) < 4;
    const int roll = Pick(100);
    std::string path;
    if (roll < 40) {
      path = Pick(10) == 0 ? OneOf(world_.FolderLinks()) : UserFolder();
    } else if (roll < 96) {
      std::vector<std::string> files;
      for (const auto& [candidate, entry] : world_.Take()) {
        if (!entry.link && !world_.IsWorkFile(candidate, entry)) files.push_back(candidate);
      }
      path = files.empty() ? std::string("tree") : OneOf(files);
    } else {
      path = Pick(2) == 0 ? world_.SettingsFile() : world_.LogFile();
    }
    return MakeJob(path, deleteSource, password, withoutRecord, age);
  }

  // "Encrypt all my documents", or restore them.
  Job DocumentsJob() { return MakeJob("home/Documents", Pick(10) < 7, password_, false); }

  // The files and the password checks before a step.
  struct Before {
    Snapshot files;
    StoredChecks checks;
  };
  Before TakeBefore() { return Before{world_.Take(), world_.ReadChecks()}; }

  bool Check(const std::string& what, const Before& before, const std::vector<Job>& jobs, bool logCleared = false) {
    history_.push_back(what);
    const Snapshot after = world_.Take();
    ::testing::AssertionResult step = world_.CheckStep(before.files, before.checks, after, jobs, logCleared);
    if (!step) {
      ADD_FAILURE() << "step " << history_.size() - 1 << " (" << what << "):\n"
                    << step.message() << "steps:\n"
                    << History();
      return false;
    }
    ::testing::AssertionResult kept = world_.CheckRecoverable(after);
    if (!kept) {
      ADD_FAILURE() << "after step " << history_.size() - 1 << " (" << what << "):\n"
                    << kept.message() << "steps:\n"
                    << History();
      return false;
    }
    return true;
  }

  static std::string Shown(const std::vector<Job>& jobs) {
    std::string shown;
    for (const Job& job : jobs) shown += (shown.empty() ? "" : " & ") + job.shown;
    return shown;
  }

  // The jobs started together and run to their ends.
  bool RunJobs(std::vector<Job> jobs) {
    const Before before = TakeBefore();
    tally_.jobs += static_cast<int>(jobs.size());
    if (jobs.size() == 1) {
      const auto started = std::chrono::steady_clock::now();
      CliResult result = world_.cli().Run(jobs[0].arguments);
      NoteDuration(std::chrono::steady_clock::now() - started);
      jobs[0].status = result.status;
      jobs[0].out = result.out;
      jobs[0].err = result.err;
    } else {
      std::vector<pid_t> running;
      for (const Job& job : jobs) running.push_back(world_.cli().Start(job.arguments));
      for (std::size_t n = 0; n < jobs.size(); ++n) jobs[n].status = CliRunner::Wait(running[n]);
    }
    return Check(Shown(jobs), before, jobs);
  }

  // A path dropped on the window, with the password set there and the box ticked or not.
  bool DropOnWindow() {
    Job job = PlanJob(/*commandLine=*/false);
    // The window takes ".age" files for plain ones still (it has no strong mode yet): the model
    // drops on it only what holds none.
    for (const auto& [path, entry] : world_.Take()) {
      if (!entry.link && IsAgeName(path) && job.scope.MayDelete(path)) {
        history_.push_back("not dropped on the window, which does not open age files yet: " + job.shown);
        return true;
      }
    }
    job.window = true;
    job.shown = "dropped on the window " + job.shown.substr(job.shown.find(' ') + 1);
    ++tally_.jobs;
    ++tally_.drops;
    const Before before = TakeBefore();
    if (::testing::AssertionResult dropped = world_.DropOnWindow(job); !dropped) {
      ADD_FAILURE() << job.shown << ": " << dropped.message() << "\nsteps:\n" << History();
      return false;
    }
    return Check(job.shown, before, {job});
  }

  void NoteDuration(std::chrono::steady_clock::duration took) {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(took);
    typicalJob_ = (typicalJob_ * 3 + micros) / 4;
  }

  bool RenameEncrypted() {
    const Snapshot before = world_.Take();
    std::vector<std::string> encrypted;
    for (const auto& [path, entry] : before) {
      if (!entry.link && (IsEncryptedName(path) || IsAgeName(path)) && !world_.IsWorkFile(path, entry)) {
        encrypted.push_back(path);
      }
    }
    if (encrypted.empty()) return true;
    const std::string from = OneOf(encrypted);
    const std::string folder = fs::path(from).parent_path().string();
    const std::string extension = IsAgeName(from) ? ".age" : ".dlx";
    std::string name;
    const int roll = Pick(10);
    if (roll < 3 && !world_.items().empty()) {
      name = fs::path(OneOf(world_.items()).path).filename().string() + extension;  // the name of another file
    } else if (roll < 7) {
      name = FreeName(folder) + extension;
    } else {
      name = "重命名 " + std::to_string(Pick(1000)) + extension;
    }
    const std::string to = folder + "/" + name;
    if (fs::exists(fs::symlink_status(world_.Absolute(to)))) return true;
    world_.RenameEncrypted(from, to);
    history_.push_back("the user renames " + from + " to " + name);
    // The rename is the user's; what follows must still restore everything.
    ::testing::AssertionResult kept = world_.CheckRecoverable(world_.Take());
    if (!kept) ADD_FAILURE() << "after renaming:\n" << kept.message() << "steps:\n" << History();
    return static_cast<bool>(kept);
  }

  // The user keeps a damaged copy of a ".age" file beside it: cut short (within the header, in
  // the final chunk's tag, anywhere) or with one byte changed. Every later job keeps and reports it.
  bool DamageAgeCopy() {
    std::vector<std::string> ageFiles;
    for (const auto& [path, entry] : world_.Take()) {
      if (!entry.link && world_.AgeFileContent(entry.digest)) ageFiles.push_back(path);
    }
    if (ageFiles.empty()) return true;
    const std::string from = OneOf(ageFiles);
    const auto size = static_cast<int>(fs::file_size(world_.Absolute(from)));
    std::size_t keep = 0;
    std::optional<std::size_t> flip;
    switch (Pick(4)) {
      case 0:  // within the header, or just past it
        keep = static_cast<std::size_t>(1 + Pick(std::min(size, 300) - 1));
        break;
      case 1:  // the final chunk's tag cut short
        keep = static_cast<std::size_t>(size - 1 - Pick(16));
        break;
      case 2:
        keep = static_cast<std::size_t>(1 + Pick(size - 1));
        break;
      default:
        keep = static_cast<std::size_t>(size);
        flip = static_cast<std::size_t>(Pick(size));
        break;
    }
    const std::string how =
        flip ? "byte " + std::to_string(*flip) + " changed" : "cut to " + std::to_string(keep) + " bytes";
    const std::string to = ParentOf(from) + "/损坏 " + std::to_string(Pick(1000)) + ".age";
    if (fs::exists(fs::symlink_status(world_.Absolute(to)))) return true;
    world_.DamageAgeCopy(from, to, keep, flip);
    ++tally_.damagedAge;
    history_.push_back("the user keeps a damaged copy of " + from + " as " + to + " (" + how + ")");
    return true;
  }

  // "清理日志" in the window, now and then while a job runs.
  bool ClearLog() {
    ++tally_.clears;
    if (Pick(2) == 0) {
      history_.push_back("the user clears the log");
      if (::testing::AssertionResult cleared = world_.ClearLogThroughWindow(); !cleared) {
        ADD_FAILURE() << cleared.message();
        return false;
      }
      world_.MarkNamesCleared(world_.Take());
      return true;
    }
    std::vector<Job> jobs{PlanJob()};
    ++tally_.jobs;
    const Before before = TakeBefore();
    const pid_t pid = world_.cli().Start(jobs[0].arguments);
    std::this_thread::sleep_for(std::chrono::microseconds(random_() % (typicalJob_.count() + 1)));
    ::testing::AssertionResult cleared = world_.ClearLogThroughWindow();
    jobs[0].status = CliRunner::Wait(pid);
    if (!cleared) {
      ADD_FAILURE() << cleared.message();
      return false;
    }
    world_.MarkNamesCleared(world_.Take());
    return Check(Shown(jobs) + ", the log cleared meanwhile", before, jobs, /*logCleared=*/true);
  }

  // A job killed, or now and then stopped with Ctrl-C, at a random moment, and run again.
  bool StopAndRunAgain() {
    const bool kill = Pick(3) != 0;
    ++(kill ? tally_.kills : tally_.interrupts);
    Job job = Pick(10) < 7 ? MakeJob(UserFolder(), true, password_, false, Pick(2) == 0) : PlanJob();
    const Before before = TakeBefore();
    const pid_t pid = world_.cli().Start(job.arguments);
    const auto wait = std::chrono::microseconds(random_() % (typicalJob_.count() * 3 / 2 + 1));
    std::this_thread::sleep_for(wait);
    ::kill(pid, kill ? SIGKILL : SIGINT);
    job.status = CliRunner::Wait(pid);
    (kill ? job.killed : job.interrupted) = true;
    const std::string how = kill ? ", killed after " : ", stopped with Ctrl-C after ";
    if (!Check(job.shown + how + std::to_string(wait.count()) + " µs", before, {job})) return false;
    job.killed = job.interrupted = false;
    return RunJobs({job});
  }

  World world_;
  std::mt19937 random_;
  Tally& tally_;
  int password_ = 0;
  int bigFiles_ = 0;
  std::chrono::microseconds typicalJob_{30000};
  std::vector<std::string> history_;
};

TEST(RandomSessionsTest, NothingOfTheUsersIsLost) {
#ifdef QERITH_SANITIZED
  // Every run of the program starts several times slower, and each step runs it many times:
  // here the sessions look for faults of memory; the plain build runs the many sessions.
  const unsigned long sessions = Setting("QERITH_SESSIONS", 1);
  const int steps = static_cast<int>(Setting("QERITH_SESSION_STEPS", 15));
#else
  const unsigned long sessions = Setting("QERITH_SESSIONS", 12);
  const int steps = static_cast<int>(Setting("QERITH_SESSION_STEPS", 30));
#endif
  const unsigned firstSeed = static_cast<unsigned>(Setting("QERITH_SESSION_SEED", std::random_device()()));

  TempFolder folder;
  std::string refusal;
  // The checks restore copies again and again; a tmpfs spares them the flushes where it can be had.
  auto disk = PrivateMount::Mount(folder.path(), "tmpfs", "mode=0777", refusal);
  std::printf("%lu sessions of %d steps from QERITH_SESSION_SEED=%u, %s\n", sessions, steps, firstSeed,
              disk ? "on a tmpfs" : ("on the disk: " + refusal).c_str());
  Tally tally;
  for (unsigned long n = 0; n < sessions; ++n) {
    const unsigned seed = firstSeed + static_cast<unsigned>(n);
    SCOPED_TRACE("replay with QERITH_SESSION_SEED=" + std::to_string(seed) + " QERITH_SESSIONS=1");
    const fs::path root = folder.path() / ("session " + std::to_string(n));
    {
      Session session(root, seed, tally);
      ++tally.sessions;
      const char* keep = std::getenv("QERITH_SESSION_KEEP");
      const bool keeping = keep != nullptr && *keep != '\0';
      const bool passed = session.Run(
          steps, keeping ? fs::path(keep) / ("session " + std::to_string(seed) + " before its last step") : fs::path());
      tally.onlyAfterClearing += session.OnlyAfterClearing();
      tally.onlyThroughWrongPassword += session.OnlyThroughWrongPassword();
      tally.programFolderLeftovers += session.ProgramFolderLeftovers();
      // The session's files, kept where they can be looked at (the tmpfs goes with the test).
      if (keeping) {
        const fs::path kept = fs::path(keep) / ("session " + std::to_string(seed));
        fs::create_directories(kept);
        fs::copy(root, kept, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        std::printf("the session's files are in %s, after these steps:\n%s", kept.c_str(), session.History().c_str());
      }
      if (!passed) break;
    }
    RemoveTree(root);
  }
  std::printf(
      "%d sessions, %d steps, %d jobs (%d dropped on the window, %d to age files, %d pairs at once, %d killed, %d "
      "stopped with Ctrl-C), %d logs cleared, %d damaged age files kept; "
      "after a clear, contents back only after clearing the log again: %d, left only in what a wrong password "
      "deciphered: %d; work files that killed processes left beside the settings file and the log: %d\n",
      tally.sessions, tally.steps, tally.jobs, tally.drops, tally.ageJobs, tally.pairs, tally.kills, tally.interrupts,
      tally.clears, tally.damagedAge, tally.onlyAfterClearing, tally.onlyThroughWrongPassword,
      tally.programFolderLeftovers);
}

}  // namespace
}  // namespace qerith::e2e::session
