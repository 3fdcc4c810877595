#pragma once
// One window for many: a program started with paths while a window of the same user runs
// hands the paths to that window and ends. The Qt window's channel is a local socket in the
// user's runtime folder, the Windows window's a named mutex and WM_COPYDATA.
#include <functional>
#include <vector>

#include "text/text.h"

namespace qerith {

class InstanceChannel {
 public:
  using PathsCallback = std::function<void(std::vector<Text> paths)>;

  virtual ~InstanceChannel() = default;
  // Before the window exists: true when another window of this user runs and has taken the
  // paths (this program then ends at once). False when this program is to be the window;
  // nothing was sent.
  virtual bool HandOver(const std::vector<Text>& paths) = 0;
  // Once the window exists: paths handed over by later programs reach `onPaths` on the
  // window's thread; paths that arrive together (within about 300 ms) come as one batch. An
  // empty callback stops the delivery.
  virtual void Listen(PathsCallback onPaths) = 0;
  // True when a HandOver that gave false keeps its paths and delivers them through Listen as
  // the start of the first batch, so that programs started together with this one (one action
  // of a file manager on several items) make one job with it. The program then leaves them out
  // of its own command line.
  virtual bool DeliversOwnPaths() const { return false; }
};

// A program that shares no window: hands nothing over and hears of nothing.
class SoloChannel final : public InstanceChannel {
 public:
  bool HandOver(const std::vector<Text>& paths) override;
  void Listen(PathsCallback onPaths) override;
};

}  // namespace qerith
