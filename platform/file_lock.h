#pragma once
// A lock shared by every process of the user, held on a file.
#include <cstddef>
#include <cstdint>

#include "text/text.h"

namespace qerith::platform {

class FileLock {
 public:
  // Where the lock lies. Windows keeps every other reader out of the bytes a lock covers, so a
  // file that others read while its owner holds the lock is locked far past its content.
  enum class Range { FirstByte, PastContent };

  // Waits for the exclusive lock on `path` (created when missing) and holds it until destroyed.
  explicit FileLock(const Text& path, Range range = Range::FirstByte);
  // Takes the exclusive lock on the existing file at `path` only when no one holds it; creates
  // nothing. Held() tells whether it was taken.
  static FileLock TryExisting(const Text& path, Range range = Range::FirstByte);

  ~FileLock();
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) = delete;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool Held() const { return handle_ >= 0; }
  // Appends to the locked file through the lock's own handle, so that its owner can keep a
  // record that others read (File::OpenShared) while the lock says whether the owner still runs.
  bool Append(const void* data, std::size_t size);

 private:
  FileLock() = default;
  std::intptr_t handle_ = -1;
  Range range_ = Range::FirstByte;
};

}  // namespace qerith::platform
