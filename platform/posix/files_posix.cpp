#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <chrono>
#include <mutex>
#include <thread>

namespace qerith::platform {
namespace {

PathInfo FromStat(const struct stat& st) {
  PathInfo info;
  if (S_ISREG(st.st_mode)) {
    info.kind = PathKind::File;
  } else if (S_ISDIR(st.st_mode)) {
    info.kind = PathKind::Folder;
  } else {
    info.kind = PathKind::Other;
  }
  info.size = static_cast<std::uint64_t>(st.st_size);
  info.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  info.changed = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  info.device = static_cast<std::uint64_t>(st.st_dev);
  info.inode = static_cast<std::uint64_t>(st.st_ino);
  return info;
}

int Fd(std::intptr_t handle) { return static_cast<int>(handle); }

// Closes a descriptor opened for nothing and tells why in errno: the error of the call that
// failed, or, when that call succeeded on a file of the wrong kind, what the kind says.
void Refuse(int fd, const struct stat* wrongKind) {
  const int error = wrongKind == nullptr ? errno : S_ISDIR(wrongKind->st_mode) ? EISDIR : EINVAL;
  ::close(fd);
  errno = error;
}

int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

std::optional<PathInfo> QueryPath(const Text& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FromStat(st);
}

PathKind KindOfPath(const Text& path) {
  struct stat st {};
  if (path.empty()) return PathKind::Missing;
  if (::stat(path.c_str(), &st) != 0) {
    // Only a path that leads nowhere is missing; one the system will not look into is there.
    return errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG || errno == ELOOP ? PathKind::Missing
                                                                                          : PathKind::Other;
  }
  return FromStat(st).kind;
}

File File::OpenForReading(const Text& path) {
  if (path.empty()) return File();
  int fd = OpenRetrying(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return File();
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    Refuse(fd, nullptr);
    return File();
  }
  if (!S_ISREG(st.st_mode)) {
    Refuse(fd, &st);
    return File();
  }
  // O_NONBLOCK only kept a FIFO from blocking the open; regular files ignore it, but clear it.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return File(fd);
}

File File::OpenShared(const Text& path) { return OpenForReading(path); }

File File::CreateNew(const Text& path, bool /*hidden*/) {
  if (path.empty()) return File();
  int fd = OpenRetrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, 0666);
  return fd < 0 ? File() : File(fd);
}

File File::CreateOrTruncate(const Text& path) {
  if (path.empty()) return File();
  int fd = OpenRetrying(path.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) return File();
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return File();
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return File(fd);
}

File File::OpenForAppending(const Text& path) {
  if (path.empty()) return File();
  int fd = OpenRetrying(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOCTTY, 0600);
  return fd < 0 ? File() : File(fd);
}

std::optional<std::size_t> File::Read(void* buffer, std::size_t size) {
  if (!IsOpen()) return std::nullopt;
  for (;;) {
    ssize_t n = ::read(Fd(handle_), buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::nullopt;
  }
}

bool File::WriteAll(const void* data, std::size_t size) {
  if (!IsOpen()) return false;
  auto* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(Fd(handle_), p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<std::size_t> File::ReadAt(void* buffer, std::size_t size, std::uint64_t offset) {
  if (!IsOpen()) return std::nullopt;
  auto* p = static_cast<char*>(buffer);
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = ::pread(Fd(handle_), p + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

bool File::WriteAt(const void* data, std::size_t size, std::uint64_t offset) {
  if (!IsOpen()) return false;
  auto* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::pwrite(Fd(handle_), p, size, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    p += n;
    offset += static_cast<std::uint64_t>(n);
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool File::Flush() {
  if (!IsOpen()) return false;
  int r;
  do {
    r = ::fsync(Fd(handle_));
  } while (r != 0 && errno == EINTR);
  return r == 0;
}

void File::StartWriteback(std::uint64_t offset, std::uint64_t size) {
  if (IsOpen()) {
    ::sync_file_range(Fd(handle_), static_cast<off_t>(offset), static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE);
  }
}

bool File::SetDirectWrites(bool direct) {
  if (!IsOpen()) return false;
  int flags = ::fcntl(Fd(handle_), F_GETFL);
  if (flags < 0) return false;
  int wanted = direct ? (flags | O_DIRECT) : (flags & ~O_DIRECT);
  return wanted == flags || ::fcntl(Fd(handle_), F_SETFL, wanted) == 0;
}

bool File::Truncate(std::uint64_t size) { return IsOpen() && ::ftruncate(Fd(handle_), static_cast<off_t>(size)) == 0; }

std::optional<PathInfo> File::Info() const {
  struct stat st {};
  if (!IsOpen() || ::fstat(Fd(handle_), &st) != 0) return std::nullopt;
  return FromStat(st);
}

bool File::Close() {
  if (!IsOpen()) return true;
  int r = ::close(Fd(handle_));
  handle_ = -1;
  return r == 0 || errno == EINTR;
}

bool RenameNoReplace(const Text& from, const Text& to) {
  if (from.empty() || to.empty()) return false;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without RENAME_NOREPLACE: a hard link cannot replace either.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

bool SetHidden(const Text&, bool) { return true; }

bool RenameReplacing(const Text& from, const Text& to) {
  return !from.empty() && !to.empty() && ::rename(from.c_str(), to.c_str()) == 0;
}

bool DeleteFile(const Text& path) {
  struct stat st {};
  if (path.empty() || ::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return ::unlink(path.c_str()) == 0;
}

bool CreateFolder(const Text& path) { return !path.empty() && ::mkdir(path.c_str(), 0777) == 0; }

bool FlushFolder(const Text& folder) {
  int fd = OpenRetrying(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

bool FlushFileSystemOf(const Text& path) {
  int fd = OpenRetrying(path.empty() ? "." : path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  bool ok = ::syncfs(fd) == 0;
  ::close(fd);
  return ok;
}

std::optional<EntryKind> KindOfEntry(const Text& path) {
  struct stat own {};
  if (path.empty() || ::lstat(path.c_str(), &own) != 0) return std::nullopt;
  if (S_ISLNK(own.st_mode)) {
    struct stat target {};
    return ::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode) ? EntryKind::LinkToFolder
                                                                         : EntryKind::LinkToFile;
  }
  return S_ISDIR(own.st_mode) ? EntryKind::Folder : S_ISREG(own.st_mode) ? EntryKind::File : EntryKind::Other;
}

bool MakeExecutable(const Text& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
  // Execute wherever read is allowed.
  const mode_t mode = (st.st_mode & 07777) | ((st.st_mode & 0444) >> 2);
  return ::chmod(path.c_str(), mode) == 0;
}

bool ListFolder(const Text& folder, const std::function<void(const Text& name, EntryKind kind)>& visit) {
  int fd = OpenRetrying(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return false;
  }
  while (dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    EntryKind kind;
    if (entry->d_type == DT_DIR) {
      kind = EntryKind::Folder;
    } else if (entry->d_type == DT_REG) {
      kind = EntryKind::File;
    } else {
      // Links, other kinds, and file systems that do not say: look at the entry itself, then
      // at what a link leads to.
      struct stat own {};
      struct stat target {};
      if (::fstatat(fd, name, &own, AT_SYMLINK_NOFOLLOW) != 0) {
        kind = EntryKind::Other;
      } else if (S_ISLNK(own.st_mode)) {
        const bool toFolder = ::fstatat(fd, name, &target, 0) == 0 && S_ISDIR(target.st_mode);
        kind = toFolder ? EntryKind::LinkToFolder : EntryKind::LinkToFile;
      } else {
        kind = S_ISDIR(own.st_mode) ? EntryKind::Folder : S_ISREG(own.st_mode) ? EntryKind::File : EntryKind::Other;
      }
    }
    visit(Text(name), kind);
  }
  ::closedir(dir);
  return true;
}

namespace {

// The longest single wait for a lease; all waits together take about twice as long.
constexpr int kLeaseWaitMs = 32;

// A broken lease is announced with SIGIO, which would end the process; the lease's state is
// read instead, so the signal is ignored unless the program handles it itself.
void IgnoreLeaseSignal() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction current {};
    if (::sigaction(SIGIO, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) ::signal(SIGIO, SIG_IGN);
  });
}

}  // namespace

DeletionOutcome DeleteIfUnchanged(const Text& path, const PathInfo& expected) {
  struct stat own {};
  if (path.empty() || ::lstat(path.c_str(), &own) != 0) return DeletionOutcome::Changed;
  if (S_ISLNK(own.st_mode)) {
    // A link named directly: removing it leaves what it leads to as it was.
    auto now = QueryPath(path);
    if (!now || !SamePathState(*now, expected)) return DeletionOutcome::Changed;
    return ::unlink(path.c_str()) == 0 ? DeletionOutcome::Deleted : DeletionOutcome::Failed;
  }
  if (!S_ISREG(own.st_mode)) return DeletionOutcome::Changed;
  int fd = OpenRetrying(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return errno == ENOENT ? DeletionOutcome::Changed : DeletionOutcome::Failed;
  // A write lease is granted only while no other process has the file open, and is broken as
  // soon as one opens it: a writer that truncated the file and has not written yet keeps it.
  // File systems without leases, and files of other owners, get the exact checks alone.
  // Programs that look at every file opened (indexers, virus scanners) hold it for a moment
  // after each open, this one's included: a few short waits let them go first.
  IgnoreLeaseSignal();
  bool leased = false;
  for (int wait = 1;; wait *= 2) {
    if (::fcntl(fd, F_SETLEASE, F_WRLCK) == 0) {
      leased = true;
      break;
    }
    if (errno != EAGAIN && errno != EBUSY) break;
    if (wait > kLeaseWaitMs) {
      ::close(fd);
      return DeletionOutcome::InUse;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(wait));
  }
  DeletionOutcome outcome = DeletionOutcome::Deleted;
  struct stat held {};
  struct stat named {};
  if (::fstat(fd, &held) != 0 || !SamePathState(FromStat(held), expected) || ::lstat(path.c_str(), &named) != 0 ||
      named.st_dev != held.st_dev || named.st_ino != held.st_ino) {
    outcome = DeletionOutcome::Changed;
  } else if (leased && ::fcntl(fd, F_GETLEASE) != F_WRLCK) {
    outcome = DeletionOutcome::InUse;  // someone opened it meanwhile
  } else if (::unlink(path.c_str()) != 0) {
    outcome = DeletionOutcome::Failed;
  }
  const int error = errno;  // why the deletion failed, for the caller
  if (leased) ::fcntl(fd, F_SETLEASE, F_UNLCK);
  ::close(fd);
  errno = error;
  return outcome;
}

}  // namespace qerith::platform
