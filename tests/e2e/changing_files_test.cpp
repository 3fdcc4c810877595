// Files that vanish, grow or change while a folder job runs. A watcher thread sees, through
// fanotify, each time the program opens, reads and closes a source, and changes that file at
// that very moment: as it is opened, between two of its reads, or once it has been read. The
// program's next open of a watched file waits for the watcher, and every job opens the name
// log's lock file before it deletes a source, so each change has landed before the program
// decides whether to delete. Nothing may be deleted that was not converted as it was read: a
// deleted source's ".dlx" file holds the last content the file had.
#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <thread>
#include <unordered_map>

#include "fault_support.h"
#include "engine/name_store.h"
#include "support/temp_folder.h"

namespace qerith::e2e {
namespace {

using qerith::test::TempFolder;

enum class Change {
  None,
  VanishBeforeRead,  // gone before the job reaches it
  ChangeAsOpened,    // new content while the program opens it: it reads the new content
  GrowWhileRead,     // bytes added between two reads
  ChangeWhileRead,   // bytes already read overwritten between two reads
  VanishAfterRead,
  GrowAfterRead,
  ChangeAfterRead,      // same size, new bytes
  ReplaceAfterRead,     // another file renamed over it
  RewrittenAroundRead,  // written as it is opened and again, same size, right after it was read
};
constexpr int kChanges = 10;

struct Watched {
  fs::path path;
  Change change = Change::None;
  std::string original;
  std::string last;       // the content it has now, as far as the watcher changed it
  bool vanished = false;  // removed by the watcher
  int reads = 0;
};

std::string Other(const std::string& content, char salt) {
  std::string changed = content;
  for (char& c : changed) c = static_cast<char>(c ^ salt);
  return changed;
}

void WriteAt(int fd, const std::string& data, off_t at) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done, at + static_cast<off_t>(done));
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

class Watcher {
 public:
  // Null when fanotify's permission events cannot be had here.
  static std::unique_ptr<Watcher> Start(std::vector<Watched>& files, const fs::path& lockFile, std::string& refusal) {
    int fan = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDWR | O_LARGEFILE | O_CLOEXEC);
    if (fan < 0) {
      refusal = std::string("fanotify permission events refused: ") + std::strerror(errno);
      return nullptr;
    }
    std::unique_ptr<Watcher> watcher(new Watcher(fan, files));
    const std::uint64_t sourceEvents = FAN_OPEN_PERM | FAN_ACCESS_PERM | FAN_CLOSE_NOWRITE;
    for (std::size_t n = 0; n < files.size(); ++n) {
      struct stat st {};
      if (::stat(files[n].path.c_str(), &st) != 0 ||
          ::fanotify_mark(fan, FAN_MARK_ADD, sourceEvents, AT_FDCWD, files[n].path.c_str()) != 0) {
        refusal = std::string("cannot watch a file: ") + std::strerror(errno);
        return nullptr;
      }
      watcher->byInode_[st.st_ino] = n;
    }
    if (::fanotify_mark(fan, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, lockFile.c_str()) != 0) {
      refusal = std::string("cannot watch the lock file: ") + std::strerror(errno);
      return nullptr;
    }
    watcher->thread_ = std::thread([w = watcher.get()] { w->Loop(); });
    return watcher;
  }

  // Watches the program started with this process id.
  void Follow(pid_t pid) { pid_.store(pid); }

  ~Watcher() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    ::close(fan_);
  }

  const std::string& trouble() const { return trouble_; }

 private:
  Watcher(int fan, std::vector<Watched>& files) : fan_(fan), files_(files) {}

  void Loop() {
    alignas(fanotify_event_metadata) char buffer[16384];
    while (!stop_.load()) {
      pollfd p{fan_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      ssize_t size = ::read(fan_, buffer, sizeof buffer);
      if (size <= 0) continue;
      auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
      for (; FAN_EVENT_OK(event, size); event = FAN_EVENT_NEXT(event, size)) {
        if (event->fd < 0) continue;
        if (event->pid == pid_.load()) Handle(*event);
        if (event->mask & (FAN_OPEN_PERM | FAN_ACCESS_PERM)) {
          fanotify_response allow{event->fd, FAN_ALLOW};
          if (::write(fan_, &allow, sizeof allow) != sizeof allow) trouble_ += "a permission went unanswered\n";
        }
        ::close(event->fd);
      }
    }
  }

  void Handle(const fanotify_event_metadata& event) {
    struct stat st {};
    if (::fstat(event.fd, &st) != 0) return;
    auto found = byInode_.find(st.st_ino);
    if (found == byInode_.end()) return;  // the lock file: every change before this has landed
    Watched& file = files_[found->second];
    if (event.mask & FAN_OPEN_PERM) {
      if (!started_) {
        started_ = true;
        for (Watched& other : files_) {
          if (other.change == Change::VanishBeforeRead && ::unlink(other.path.c_str()) == 0) other.vanished = true;
        }
      }
      if (file.change == Change::ChangeAsOpened || file.change == Change::RewrittenAroundRead) {
        file.last = file.change == Change::ChangeAsOpened ? "rewritten as it was opened" : Other(file.original, 0x55);
        if (::ftruncate(event.fd, 0) != 0) trouble_ += "truncate failed\n";
        WriteAt(event.fd, file.last, 0);
      }
    } else if (event.mask & FAN_ACCESS_PERM) {
      if (++file.reads != 2) return;
      if (file.change == Change::GrowWhileRead) {
        const std::string more(1000, 'g');
        WriteAt(event.fd, more, st.st_size);
        file.last += more;
      } else if (file.change == Change::ChangeWhileRead) {
        const std::string head = Other(file.last.substr(0, 4096), 0x0F);
        WriteAt(event.fd, head, 0);
        file.last.replace(0, head.size(), head);
      }
    } else if (event.mask & FAN_CLOSE_NOWRITE) {
      switch (file.change) {
        case Change::VanishAfterRead:
          if (::unlink(file.path.c_str()) == 0) file.vanished = true;
          break;
        case Change::GrowAfterRead:
          WriteAt(event.fd, "grown", st.st_size);
          file.last += "grown";
          break;
        case Change::ChangeAfterRead:
          file.last = Other(file.last, 0x33);
          WriteAt(event.fd, file.last, 0);
          break;
        case Change::ReplaceAfterRead: {
          fs::path staged = file.path.parent_path().parent_path() / "staging" / file.path.filename();
          if (::rename(staged.c_str(), file.path.c_str()) == 0) file.last = "the file that replaced it";
          break;
        }
        case Change::RewrittenAroundRead:
          file.last = Other(file.original, 0x66);
          WriteAt(event.fd, file.last, 0);
          break;
        default:
          break;
      }
    }
  }

  int fan_;
  std::vector<Watched>& files_;
  std::unordered_map<ino_t, std::size_t> byInode_;
  std::atomic<pid_t> pid_{-1};
  std::atomic<bool> stop_{false};
  bool started_ = false;
  std::string trouble_;
  std::thread thread_;
};

class ChangingFilesTest : public ::testing::Test {
 protected:
  // Runs a folder job below `root` while the files change, and checks what became of each.
  void RunWhileFilesChange(const fs::path& root) {
    const fs::path work = root / "work";
    std::vector<Watched> files;
    for (int n = 0; n < 80; ++n) {
      Watched file;
      file.change = n < 26 ? Change::None : static_cast<Change>(1 + n % (kChanges - 1));
      const bool twoReads = file.change == Change::GrowWhileRead || file.change == Change::ChangeWhileRead;
      file.path = work / ("d" + std::to_string(n % 4)) / ("f" + std::to_string(n));
      file.original =
          RandomContent(twoReads ? 1500000 : 2000 + 500 * static_cast<std::size_t>(n), static_cast<unsigned>(n));
      file.last = file.original;
      WriteFiles(root, {{file.path.lexically_relative(root).string(), file.original}});
      if (file.change == Change::ReplaceAfterRead) {
        WriteFiles(root, {{"staging/" + file.path.filename().string(), "the file that replaced it"}});
      }
      files.push_back(std::move(file));
    }
    // The lock file exists before the job so that it can be watched.
    const fs::path lockFile = NameStore(cli.LogFile().string()).LockPath();
    WriteFiles(home.path(), {{lockFile.lexically_relative(home.path()).string(), ""}});

    std::string refusal;
    auto watcher = Watcher::Start(files, lockFile, refusal);
    if (!watcher) GTEST_SKIP() << "cannot watch the program's reads here: " << refusal;
    // Started as the watcher knows its id; its first open waits for the watcher anyway.
    pid_t pid = cli.Start({"-d", work.string()});
    watcher->Follow(pid);
    const int status = CliRunner::Wait(pid);
    watcher.reset();
    EXPECT_EQ(status, 1);

    FileMap remaining;
    for (const Watched& file : files) {
      const std::string name = file.path.lexically_relative(work).string();
      SCOPED_TRACE(name + " (change " + std::to_string(static_cast<int>(file.change)) + ")");
      const bool sourceThere = fs::exists(file.path);
      fs::path encrypted = file.path;
      encrypted += ".dlx";
      std::ifstream in(encrypted, std::ios::binary);
      const std::string output(std::istreambuf_iterator<char>(in), {});
      if (file.vanished) {
        EXPECT_FALSE(sourceThere);
        continue;
      }
      if (!sourceThere) {
        // Deleted by the program: only after converting exactly what the file last held.
        ASSERT_TRUE(in.good()) << "deleted without an output";
        ASSERT_TRUE(output == Enciphered(file.last)) << "deleted, but its output holds other bytes than it last had";
        remaining[name] = file.last;
        continue;
      }
      std::ifstream now(file.path, std::ios::binary);
      EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(now), {}) == file.last);
      EXPECT_NE(file.change, Change::None) << "an unchanged file was kept";
      remaining[name] = file.last;
    }
    ExpectNothingLost(cli, work, remaining);
  }

  TempFolder home;
  TempFolder folder;
  CliRunner cli{home.path()};
};

TEST_F(ChangingFilesTest, NothingIsDeletedThatWasNotConvertedAsItWasRead) { RunWhileFilesChange(folder.path()); }

// On a file system whose clock moves in ticks of milliseconds (ramfs here, and tmpfs or ext4
// on kernels before 6.13), a file written twice within one tick keeps its time stamp.
TEST_F(ChangingFilesTest, NothingIsDeletedThatWasNotConvertedAsItWasReadWhereTimeStampsAreCoarse) {
  std::string refusal;
  auto disk = PrivateMount::Mount(folder.path(), "ramfs", "mode=0777", refusal);
  if (!disk) GTEST_SKIP() << "cannot mount a file system with a coarse clock: " << refusal;
  RunWhileFilesChange(folder.path());
}

}  // namespace
}  // namespace qerith::e2e
