#pragma once
// A lock shared by every process of the user, held on a lock file.
#include <cstdint>

#include "common/text.h"

namespace qerith::platform {

// Waits for the exclusive lock on `path` (created when missing) and holds it until destroyed.
class FileLock {
 public:
  explicit FileLock(const Text& path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool Held() const { return handle_ >= 0; }

 private:
  std::intptr_t handle_ = -1;
};

}  // namespace qerith::platform
