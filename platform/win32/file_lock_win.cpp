#include "platform/file_lock.h"

#include "platform/win32/kernel32.h"

namespace qerith::platform {
namespace {

namespace k32 = win32::kernel32;

// One byte stands for the whole file; a lock may lie past the file's end.
constexpr DWORD kLockedBytes = 1;
// Far past any content, for files that others read while the lock is held.
constexpr DWORD kPastContentHigh = 0x7FFFFFFF;

OVERLAPPED Place(FileLock::Range range) {
  OVERLAPPED at{};
  if (range == FileLock::Range::PastContent) at.OffsetHigh = kPastContentHigh;
  return at;
}

HANDLE LockedHandle(const Text& path, DWORD disposition, DWORD lockFlags, FileLock::Range range) {
  if (path.empty()) return INVALID_HANDLE_VALUE;
  HANDLE handle = k32::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return handle;
  OVERLAPPED at = Place(range);
  // Without LOCKFILE_FAIL_IMMEDIATELY this waits until the holder lets go.
  if (!k32::LockFileEx(handle, lockFlags, 0, kLockedBytes, 0, &at)) {
    k32::CloseHandle(handle);
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

}  // namespace

FileLock::FileLock(const Text& path, Range range) : range_(range) {
  HANDLE handle = LockedHandle(path, OPEN_ALWAYS, LOCKFILE_EXCLUSIVE_LOCK, range);
  if (handle != INVALID_HANDLE_VALUE) handle_ = reinterpret_cast<std::intptr_t>(handle);
}

bool FileLock::Append(const void* data, std::size_t size) {
  if (handle_ < 0) return false;
  HANDLE handle = reinterpret_cast<HANDLE>(handle_);
  LARGE_INTEGER zero{};
  if (!k32::SetFilePointerEx(handle, zero, nullptr, FILE_END)) return false;
  auto* p = static_cast<const char*>(data);
  while (size > 0) {
    DWORD written = 0;
    const auto piece = static_cast<DWORD>(size < (1u << 30) ? size : (1u << 30));
    if (!k32::WriteFile(handle, p, piece, &written, nullptr) || written == 0) return false;
    p += written;
    size -= written;
  }
  return true;
}

FileLock FileLock::TryExisting(const Text& path, Range range) {
  FileLock lock;
  lock.range_ = range;
  HANDLE handle = LockedHandle(path, OPEN_EXISTING, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, range);
  if (handle != INVALID_HANDLE_VALUE) lock.handle_ = reinterpret_cast<std::intptr_t>(handle);
  return lock;
}

FileLock::FileLock(FileLock&& other) noexcept : handle_(other.handle_), range_(other.range_) { other.handle_ = -1; }

FileLock::~FileLock() {
  if (handle_ < 0) return;
  HANDLE handle = reinterpret_cast<HANDLE>(handle_);
  // Closing would release the lock too, but only some time later.
  OVERLAPPED at = Place(range_);
  k32::UnlockFileEx(handle, 0, kLockedBytes, 0, &at);
  k32::CloseHandle(handle);
}

}  // namespace qerith::platform
