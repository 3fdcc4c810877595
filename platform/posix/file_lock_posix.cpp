/*
 * Holds a flock lock for as long as a FileLock owns its descriptor, with -1 standing for no lock.
 * The constructor waits until the lock is free, whereas TryExisting gives up at once; both go
 * through LockedDescriptor. Append writes through that same descriptor.
 */
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

// flock locks the whole file and keeps no reader out, so the range makes no difference here.
namespace qerith::platform {
namespace {

int LockedDescriptor(const Text& path, int openFlags, int lockFlags) {
  if (path.empty()) return -1;
  // O_CLOEXEC keeps a program started meanwhile from inheriting the descriptor, which would hold
  // the lock after this process closed its own.
  int fd = ::open(path.c_str(), openFlags | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) return -1;
  int r;
  do {
    r = ::flock(fd, lockFlags);
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

FileLock::FileLock(const Text& path, Range range) : range_(range) {
  handle_ = LockedDescriptor(path, O_RDWR | O_CREAT | O_APPEND, LOCK_EX);
}

bool FileLock::Append(const void* data, std::size_t size) {
  if (handle_ < 0) return false;
  auto* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(static_cast<int>(handle_), p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

FileLock FileLock::TryExisting(const Text& path, Range range) {
  FileLock lock;
  lock.range_ = range;
  // flock needs no write access, so read-only suffices; a lock taken here therefore cannot Append.
  lock.handle_ = LockedDescriptor(path, O_RDONLY | O_NOFOLLOW, LOCK_EX | LOCK_NB);
  return lock;
}

FileLock::FileLock(FileLock&& other) noexcept : handle_(other.handle_), range_(other.range_) { other.handle_ = -1; }

FileLock::~FileLock() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));  // closing releases the lock
}

}  // namespace qerith::platform
