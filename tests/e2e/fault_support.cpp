/*
 * Gives the fault tests their trees, checks and surroundings: reproducible random files, the
 * enciphered bytes expected of each, readers for folders and the name log, private mounts, and an
 * ordinary user to run the program as. A test writes a FileMap, lets jobs fail over it, then hands
 * the same map to ExpectNothingLost, which checks what is on disk before it restores anything.
 * Names in a map are relative to a root, so one map serves both to write and to compare. The mount
 * namespace and the copied program are made at most once per process and shared by later calls.
 */
#include "fault_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>

#include "common/md5.h"
#include "engine/name_log_codec.h"
#include "engine/name_store.h"
#include "engine/rc4.h"

namespace qerith::e2e {

std::string Enciphered(const std::string& content) {
  Bytes out = Rc4Transform(Bytes(content.begin(), content.end()), CipherKey("30516948"));
  return std::string(out.begin(), out.end());
}

// Digest of the enciphered bytes, not of the source: name records are looked up by it.
std::string EncipheredDigest(const std::string& content) {
  std::string bytes = Enciphered(content);
  return DigestText(Bytes(bytes.begin(), bytes.end()));
}

// The same size and seed give the same bytes. The length varies by about a quarter either way: for
// 20000 it is 15000 plus 0 to 10000.
std::string RandomContent(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::size_t length = size == 0 ? 0 : size - size / 4 + random() % (size / 2 + 1);
  std::string content(length, '\0');
  for (char& c : content) c = static_cast<char>(random());
  return content;
}

void WriteFiles(const fs::path& root, const FileMap& files) {
  for (const auto& [name, content] : files) {
    fs::create_directories((root / name).parent_path());
    std::ofstream(root / name, std::ios::binary) << content;
  }
}

FileMap FilesBelow(const fs::path& root) {
  FileMap files;
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied);
       it != fs::recursive_directory_iterator(); ++it) {
    // The link test comes first because is_regular_file follows links and would take a link's
    // target for a file of the tree.
    if (it->is_symlink() || !it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    files[it->path().lexically_relative(root).string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

std::vector<std::string> WorkFilesBelow(const fs::path& root) {
  std::vector<std::string> found;
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied);
       it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (name.rfind(".qerith-", 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) {
      found.push_back(it->path().string());
    }
  }
  return found;
}

::testing::AssertionResult LogIsReadable(const CliRunner& cli, std::string* records) {
  std::string text;
  const fs::path log = cli.LogFile();
  std::error_code error;
  // A missing log is no failure: it counts as one without records.
  if (fs::exists(log, error)) {
    std::ifstream in(log, std::ios::binary);
    const std::string file(std::istreambuf_iterator<char>(in), {});
    std::optional<Text> decoded = TryDecodeNameLog(file);
    if (!decoded) return ::testing::AssertionFailure() << "the log file does not decode: " << file.substr(0, 80);
    text = *decoded;
  }
  const fs::path journal = NameStore(log.string()).JournalPath();
  if (fs::exists(journal, error)) {
    std::ifstream in(journal, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    JournalContent content = ParseJournal(bytes);
    // An empty journal passes; one that holds bytes must have its base entry.
    if (!bytes.empty() && !content.hasBase) return ::testing::AssertionFailure() << "the journal has no base entry";
    // Journal records follow the log's, so a caller finds a record whichever of the two holds it.
    for (const Text& record : content.records) text += record;
  }
  if (records != nullptr) *records = text;
  return ::testing::AssertionSuccess();
}

// Two passes: the first judges the disk as the fault left it, the second what one restoring job
// makes of it. A failed ASSERT leaves only this function, so a caller that loops must look for
// fatal failures itself.
void ExpectNothingLost(const CliRunner& cli, const fs::path& root, const FileMap& originals) {
  std::vector<std::string> restore{"-q", "-d"};
  for (const auto& [name, content] : originals) {
    const fs::path source = root / name;
    std::error_code error;
    // A source still in place is enough, even with a .dlx file beside it; that one is not passed
    // on for restoring.
    if (fs::exists(source, error)) {
      std::ifstream in(source, std::ios::binary);
      ASSERT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), content) << name << " was changed";
      continue;
    }
    fs::path encrypted = source;
    encrypted += ".dlx";
    std::ifstream in(encrypted, std::ios::binary);
    ASSERT_TRUE(in.good()) << name << " is gone and has no .dlx file";
    ASSERT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == Enciphered(content))
        << name << ".dlx does not hold the file's bytes";
    restore.push_back(encrypted.string());
  }
  // Checked before the restoring job runs, since that job may itself change the log.
  ASSERT_TRUE(LogIsReadable(cli));
  // Only the two options are in the list: every original was found in place and compared.
  if (restore.size() == 2) return;
  CliResult restored = cli.Run(restore);
  EXPECT_EQ(restored.status, 0) << restored.err;
  for (const auto& [name, content] : originals) {
    std::ifstream in(root / name, std::ios::binary);
    ASSERT_TRUE(in.good()) << name << " did not come back";
    ASSERT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == content) << name << " came back changed";
  }
}

std::unique_ptr<PrivateMount> PrivateMount::Mount(const fs::path& where, const std::string& type,
                                                  const std::string& options, std::string& refusal) {
  // Set only on success, so a refused attempt is tried again by the next call. Processes started
  // afterwards inherit the namespace and see the same mounts.
  static bool ownNamespace = false;
  if (!ownNamespace) {
    // The new namespace's mounts must not travel back to the one the test was started in.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      refusal = std::string("no private mount namespace: ") + std::strerror(errno);
      return nullptr;
    }
    ownNamespace = true;
  }
  if (::mount(type.c_str(), where.c_str(), type.c_str(), MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    refusal = "mounting " + type + " was refused: " + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<PrivateMount>(new PrivateMount(where));
}

// Detaching succeeds even while a file below is still open, where a plain unmount would fail as
// busy.
PrivateMount::~PrivateMount() { ::umount2(where_.c_str(), MNT_DETACH); }

bool PrivateMount::Remount(const std::string& options) {
  // A remount keeps the files but replaces the flags, so those of the first mount are repeated.
  return ::mount(nullptr, where_.c_str(), nullptr, MS_REMOUNT | MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

void RemoveTree(const fs::path& root) {
  // Down to a folder without subfolders, emptying each on the way, then up through "..": one
  // folder open at a time, however deep the tree.
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // Needed on the way up: ".." opens the parent but does not tell the name of the folder to remove
  // from it.
  std::vector<std::string> names;  // from the root down to the open folder
  while (fd >= 0) {
    std::string subfolder;
    // closedir closes the descriptor it was given, so it gets a duplicate; fd is still needed for
    // the calls relative to it.
    if (DIR* dir = ::fdopendir(::dup(fd))) {
      while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        // Links are not followed: a link to a folder is unlinked like a file, and its target stays
        // untouched.
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
          // One subfolder per listing is enough: coming back through ".." opens the folder anew,
          // and the next listing finds its siblings. For root/a/b: enter a, enter b, remove b from
          // a, remove a from root.
          if (subfolder.empty()) subfolder = name;
        } else {
          ::unlinkat(fd, name.c_str(), 0);
        }
      }
      ::closedir(dir);
    }
    if (!subfolder.empty()) {
      ::fchmodat(fd, subfolder.c_str(), 0700, 0);
      int child = ::openat(fd, subfolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child >= 0) {
        ::close(fd);
        fd = child;
        names.push_back(subfolder);
        continue;
      }
      if (::unlinkat(fd, subfolder.c_str(), AT_REMOVEDIR) != 0) break;  // cannot be entered nor removed
      continue;
    }
    if (names.empty()) break;
    int parent = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = parent;
    // A folder that cannot be removed ends the walk; the parent's next listing would find it
    // again, without end.
    if (fd >= 0 && ::unlinkat(fd, names.back().c_str(), AT_REMOVEDIR) != 0) break;
    names.pop_back();
  }
  if (fd >= 0) ::close(fd);
  ::rmdir(root.c_str());
}

namespace {

// Whether the user can become `user` and run the program at `program` (exit 0), else 1 or 2.
int TryUser(const TestUser& user, const std::string& program) {
  // Tried in a child, because a process that gives up root this way cannot take it back. The child
  // leaves by _exit, so it does not run the destructor that deletes the copied program.
  pid_t pid = ::fork();
  if (pid == 0) {
    // The user id goes last: without root, the groups could no longer be changed.
    if (::setgroups(0, nullptr) != 0 || ::setgid(user.gid) != 0 || ::setuid(user.uid) != 0) ::_exit(1);
    ::_exit(::access(program.c_str(), X_OK) == 0 ? 0 : 2);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return 1;
  return WEXITSTATUS(status);
}

}  // namespace

std::optional<TestUser> UnprivilegedUser(std::string& refusal) {
  if (::geteuid() != 0) return TestUser{};
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) {
    refusal = "running as root and there is no user \"nobody\" to run the program as";
    return std::nullopt;
  }
  TestUser user{true, nobody->pw_uid, nobody->pw_gid};
  int tried = TryUser(user, user.program);
  // Only 2, a program out of reach, can be cured by a copy; 1 goes straight to the refusal below.
  if (tried == 2) {
    // The build lies below a folder closed to other users: run a copy from a folder open to all.
    struct Copy {
      fs::path path;
      ~Copy() {
        std::error_code ignored;
        fs::remove_all(path.parent_path(), ignored);
      }
    };
    // Static, so the copy is made on first need, serves the whole process and is deleted when it
    // exits.
    static const Copy copy = [] {
      fs::path folder = fs::temp_directory_path() / ("qerith-cli-for-nobody-" + std::to_string(::getpid()));
      fs::create_directories(folder);
      fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
      fs::copy_file(QERITH_CLI_PATH, folder / "qerith-cli", fs::copy_options::overwrite_existing);
      // Built directly in the static object; a temporary destroyed here would delete the folder
      // just filled.
      return Copy{folder / "qerith-cli"};
    }();
    user.program = copy.path.string();
    tried = TryUser(user, user.program);
  }
  if (tried != 0) {
    refusal = "running as root and cannot run the program as the user \"nobody\"";
    return std::nullopt;
  }
  return user;
}

// Ownership of links themselves is changed, not of their targets. Call it once the tree is
// complete, as files written later keep their writer as owner.
void GiveTree(const fs::path& root, const TestUser& user) {
  if (!user.switchUser) return;
  ::lchown(root.c_str(), user.uid, user.gid);
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    ::lchown(it->path().c_str(), user.uid, user.gid);
  }
}

bool SanitizedBuild() {
#ifdef QERITH_SANITIZED
  return true;
#else
  return false;
#endif
}

}  // namespace qerith::e2e
