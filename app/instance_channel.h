#pragma once
// One window for many: a program started with paths while a window of the same user runs
// hands the paths to that window and ends. Both systems' channels carry the same exchange
// (app/hand_over_message.h) and gather what arrives in a HandOverBatch: the Qt window's channel
// is a local socket in the user's runtime folder, the Windows window's a named pipe.
#include <cstddef>
#include <functional>
#include <vector>

#include "text/text.h"

namespace qerith {

// What became of paths that a program offered to a running window.
enum class HandOverOutcome {
  kNotTaken,  // no window took them: this program is to be the window
  kTaken,     // a window has them in a job
  kDropped,   // the window's user dropped them while closing that window
};

class InstanceChannel {
 public:
  // Receives handed-over paths on the window's thread; true once they are in a job. Only then
  // are their programs told that they were taken.
  using PathsCallback = std::function<bool(std::vector<Text> paths)>;

  virtual ~InstanceChannel() = default;
  // Before the window exists: kTaken or kDropped when another window of this user runs and
  // answered (this program then ends at once). kNotTaken when this program is to be the
  // window; nothing was taken.
  virtual HandOverOutcome HandOver(const std::vector<Text>& paths) = 0;
  // Once the window exists: paths handed over by later programs reach `onPaths` on the
  // window's thread; paths that arrive together (within about 300 ms of each other, 2 s at most)
  // come as one batch. An empty callback stops the delivery: paths not yet delivered go, and
  // their programs, told nothing, become windows themselves.
  virtual void Listen(PathsCallback onPaths) = 0;
  // True when a HandOver that gave kNotTaken keeps its paths and delivers them through Listen
  // as the start of the first batch, so that programs started together with this one (one
  // action of a file manager on several items) make one job with it. The program then leaves
  // them out of its own command line.
  virtual bool DeliversOwnPaths() const { return false; }
  // Paths received but not yet delivered (this program's own among them).
  virtual std::size_t WaitingPaths() const { return 0; }
  // Delivers nothing more until DropWaiting or DeliverWaiting (the window's user is being
  // asked about them); returns WaitingPaths.
  virtual std::size_t HoldWaiting() { return WaitingPaths(); }
  // The window's user drops the waiting paths: their programs are told so and end.
  virtual void DropWaiting() {}
  // The waiting paths are delivered now, without waiting for more.
  virtual void DeliverWaiting() {}
};

// A program that shares no window: hands nothing over and hears of nothing.
class SoloChannel final : public InstanceChannel {
 public:
  HandOverOutcome HandOver(const std::vector<Text>& paths) override;
  void Listen(PathsCallback onPaths) override;
};

}  // namespace qerith
