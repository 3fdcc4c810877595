#pragma once
// How a large file's pieces are shared among threads, and which way this machine takes.
#include <optional>
#include <thread>

namespace qerith {

enum class CipherMode {
  OneThread,  // reading, the one-pass kernel and writing take turns on the calling thread
  Stitched,   // the calling thread runs the one-pass kernel; helpers read and write
  Pipeline,   // the calling thread runs RC4, a helper MD5; helpers read and write
};

// The mode that runs a large file faster, for kernel speeds in bytes per second on one core:
// the pipeline is bounded by its slower kernel and loses a share to handing pieces between
// cores; the one-pass kernel leaves the second core free.
CipherMode CipherModeFor(double rc4Speed, double md5Speed, double stitchedSpeed);

// The mode of one machine, chosen once.
class CipherModeChoice {
 public:
  // Stitched or Pipeline for a machine with `cores` cores: with one core, Stitched; with more,
  // the mode that CipherModeFor gives in most rounds of the kernels' speeds, measured on this
  // machine at the first use (a few milliseconds).
  explicit CipherModeChoice(unsigned cores = std::thread::hardware_concurrency()) : cores_(cores) {}
  explicit CipherModeChoice(CipherMode mode) : mode_(mode), cores_(0) {}

  CipherMode InUse();  // measures the kernels on first use

 private:
  std::optional<CipherMode> mode_;
  unsigned cores_;
};

}  // namespace qerith
