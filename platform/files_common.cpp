// The parts of files.h that are the same on every system.
#include "platform/files.h"

namespace qerith::platform {

bool SamePathState(const PathInfo& a, const PathInfo& b) {
  return a.kind == b.kind && a.size == b.size && a.modified == b.modified && a.changed == b.changed && SameObject(a, b);
}

bool SameObject(const PathInfo& a, const PathInfo& b) { return a.device == b.device && a.inode == b.inode; }

File::~File() { Close(); }

File::File(File&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

}  // namespace qerith::platform
