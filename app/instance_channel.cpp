/*
 * Answers kNotTaken at once, so the caller becomes the window itself, and discards the callback
 * uncalled.
 */
#include "app/instance_channel.h"

namespace qerith {

HandOverOutcome SoloChannel::HandOver(const std::vector<Text>& paths) {
  (void)paths;
  return HandOverOutcome::kNotTaken;
}

void SoloChannel::Listen(PathsCallback onPaths) { (void)onPaths; }

}  // namespace qerith
