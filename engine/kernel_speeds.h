#pragma once
// How fast this machine runs the cipher's kernels on one core, measured in memory.
#include <cstddef>

namespace qerith {

// Bytes per second of each kernel.
struct KernelSpeeds {
  double rc4 = 0;
  double md5 = 0;
  double stitched = 0;  // RC4 and MD5 in one pass
};

// The best of `rounds` rounds over `bytes` bytes per kernel, the kernels taking turns within
// each round so that a busy moment of the machine weighs on all of them alike.
KernelSpeeds MeasureKernelSpeeds(std::size_t bytes = 256 << 10, int rounds = 5);

}  // namespace qerith
