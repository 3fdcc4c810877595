#include "platform/file_lock.h"

#include "platform/win32/kernel32.h"

namespace qerith::platform {
namespace {

namespace k32 = win32::kernel32;

// The first byte stands for the whole file; a lock may lie past the file's end.
constexpr DWORD kLockedBytes = 1;

}  // namespace

FileLock::FileLock(const Text& path) {
  if (path.empty()) return;
  HANDLE handle = k32::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return;
  OVERLAPPED at{};
  // Without LOCKFILE_FAIL_IMMEDIATELY this waits until the holder lets go.
  if (!k32::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, kLockedBytes, 0, &at)) {
    k32::CloseHandle(handle);
    return;
  }
  handle_ = reinterpret_cast<std::intptr_t>(handle);
}

FileLock::~FileLock() {
  if (handle_ < 0) return;
  HANDLE handle = reinterpret_cast<HANDLE>(handle_);
  // Closing would release the lock too, but only some time later.
  OVERLAPPED at{};
  k32::UnlockFileEx(handle, 0, kLockedBytes, 0, &at);
  k32::CloseHandle(handle);
}

}  // namespace qerith::platform
