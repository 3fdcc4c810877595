// The parts of files.h that are the same on every system.
#include "platform/files.h"

namespace qerith::platform {

bool SamePathState(const PathInfo& a, const PathInfo& b) {
  return a.kind == b.kind && a.size == b.size && a.modified == b.modified && a.changed == b.changed && SameObject(a, b);
}

bool SameObject(const PathInfo& a, const PathInfo& b) { return a.device == b.device && a.inode == b.inode; }

// A file that goes out of scope unclosed has no one left to tell about a late write error.
File::~File() { static_cast<void>(Close()); }

File::File(File&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    static_cast<void>(Close());
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

}  // namespace qerith::platform
