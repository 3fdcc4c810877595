// MD5, RC4 and the one-pass kernel of both over 1 MiB pieces.
#include <benchmark/benchmark.h>

#include <vector>

#include "common/md5.h"
#include "engine/rc4.h"
#include "engine/rc4_md5.h"
#include "tsc_clock.h"

namespace {

constexpr std::size_t kPiece = 1 << 20;

std::vector<std::uint8_t> Data() {
  std::vector<std::uint8_t> data(kPiece);
  // The cast keeps the low byte, so the data starts 7, 138, 13 (269 - 256) and repeats every 256
  // bytes; each run gets the same input.
  for (std::size_t n = 0; n < data.size(); ++n) data[n] = static_cast<std::uint8_t>(n * 131 + 7);
  return data;
}

// Turns the summed ticks into a cost per byte: 100 iterations cover 104,857,600 bytes, so
// 209,715,200 ticks give 2.0. Without a tick counter only the throughput is reported.
void CountBytes(benchmark::State& state, std::uint64_t cycles) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPiece));
  if (kHaveTsc) {
    state.counters["cycles/byte"] = static_cast<double>(cycles) / static_cast<double>(state.iterations() * kPiece);
  }
}

void BM_Md5(benchmark::State& state) {
  auto data = Data();
  qerith::Md5 md5;
  std::uint64_t cycles = 0;
  for (auto _ : state) {
    std::uint64_t start = TscNow();
    // One digest runs on through all iterations, and Final stays outside the loop so that the
    // ticks cover Update alone.
    md5.Update(data.data(), data.size());
    cycles += TscNow() - start;
  }
  benchmark::DoNotOptimize(md5.Final());
  CountBytes(state, cycles);
}
BENCHMARK(BM_Md5);

void BM_Rc4(benchmark::State& state) {
  auto data = Data();
  qerith::Rc4 rc4(qerith::CipherKey("30516948"));
  std::uint64_t cycles = 0;
  for (auto _ : state) {
    std::uint64_t start = TscNow();
    // Works in place, so each iteration takes the previous one's output as input while the key
    // stream runs on; the key setup is not timed.
    rc4.Process(data.data(), data.data(), data.size());
    cycles += TscNow() - start;
    benchmark::ClobberMemory();
  }
  CountBytes(state, cycles);
}
BENCHMARK(BM_Rc4);

void BM_Rc4WithMd5(benchmark::State& state) {
  auto data = Data();
  qerith::Rc4 rc4(qerith::CipherKey("30516948"));
  qerith::Md5 md5;
  std::uint64_t cycles = 0;
  for (auto _ : state) {
    std::uint64_t start = TscNow();
    qerith::Rc4WithMd5(rc4, md5, data.data(), data.data(), data.size(), true);
    cycles += TscNow() - start;
    benchmark::ClobberMemory();
  }
  // Using the digest keeps the hashing half of the kernel from being discarded as unused work.
  benchmark::DoNotOptimize(md5.Final());
  CountBytes(state, cycles);
}
BENCHMARK(BM_Rc4WithMd5);

}  // namespace
