#include "engine/cipher_mode.h"

#include <algorithm>
#include <vector>

#include "engine/kernel_speeds.h"

namespace qerith {
namespace {

// The share of its slower kernel's speed that the pipeline keeps at best: each piece crosses
// between the cores' caches, the two threads wait on each other, and both cores must be free,
// while the one-pass kernel leaves the second core to reading, writing and other programs.
// On a machine of two cores shared with other programs, the pipeline took longer than the
// one-pass kernel at 0.9 of its slower kernel's speed.
constexpr double kPipelineKeeps = 0.8;

}  // namespace

CipherMode CipherModeFor(double rc4Speed, double md5Speed, double stitchedSpeed) {
  return std::min(rc4Speed, md5Speed) * kPipelineKeeps > stitchedSpeed ? CipherMode::Pipeline : CipherMode::Stitched;
}

CipherMode CipherModeChoice::InUse() {
  if (mode_) return *mode_;
  if (cores_ < 2) {
    mode_ = CipherMode::Stitched;
    return *mode_;
  }
  // The mode most rounds favour, so that one busy moment of the machine does not decide.
  const std::vector<KernelSpeeds> rounds = MeasureKernelSpeeds();
  const auto pipeline = std::count_if(rounds.begin(), rounds.end(), [](const KernelSpeeds& round) {
    return CipherModeFor(round.rc4, round.md5, round.stitched) == CipherMode::Pipeline;
  });
  mode_ = 2 * static_cast<std::size_t>(pipeline) > rounds.size() ? CipherMode::Pipeline : CipherMode::Stitched;
  return *mode_;
}

}  // namespace qerith
