#pragma once
// How fast this machine runs the cipher's kernels on one core, measured in memory.
#include <cstddef>
#include <vector>

namespace qerith {

// Bytes per second of each kernel in one round.
struct KernelSpeeds {
  double rc4 = 0;
  double md5 = 0;
  double stitched = 0;  // RC4 and MD5 in one pass
};

// `rounds` rounds over `bytes` bytes per kernel, the kernels taking turns within each round, so
// that a busy moment of the machine weighs on one round rather than on one kernel.
std::vector<KernelSpeeds> MeasureKernelSpeeds(std::size_t bytes = 128 << 10, int rounds = 7);

}  // namespace qerith
