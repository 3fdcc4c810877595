#include "app/instance_channel.h"

namespace qerith {

bool SoloChannel::HandOver(const std::vector<Text>& paths) {
  (void)paths;
  return false;
}

void SoloChannel::Listen(PathsCallback onPaths) { (void)onPaths; }

}  // namespace qerith
