/*
 * Times RC4, MD5 and both in one pass over one shared buffer, round by round; the cipher and
 * digest states run on from call to call, so only the timings are of use.
 */
#include "engine/kernel_speeds.h"

#include <chrono>
#include <cstdint>
#include <vector>

#include "common/md5.h"
#include "engine/rc4.h"
#include "engine/rc4_md5.h"

namespace qerith {
namespace {

template <class Work>
double BytesPerSecond(std::size_t bytes, Work&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  // A clock that shows no time passed gives 0 instead of a division by zero; 131,072 bytes in 0.5
  // ms give 262,144,000.
  return took.count() > 0 ? static_cast<double>(bytes) / took.count() : 0;
}

}  // namespace

std::vector<KernelSpeeds> MeasureKernelSpeeds(std::size_t bytes, int rounds) {
  std::vector<std::uint8_t> data(bytes);
  for (std::size_t n = 0; n < bytes; ++n) data[n] = static_cast<std::uint8_t>(n * 131 + 7);
  Rc4 rc4(CipherKey("30516948"));
  Md5 md5;
  // `rounds` must not be negative, as the cast would make it a huge size; 0 gives an empty result.
  std::vector<KernelSpeeds> speeds(static_cast<std::size_t>(rounds));
  for (KernelSpeeds& round : speeds) {
    round.rc4 = BytesPerSecond(bytes, [&] { rc4.Process(data.data(), data.data(), bytes); });
    round.md5 = BytesPerSecond(bytes, [&] { md5.Update(data.data(), bytes); });
    round.stitched = BytesPerSecond(bytes, [&] { Rc4WithMd5(rc4, md5, data.data(), data.data(), bytes, true); });
  }
  return speeds;
}

}  // namespace qerith
