// The name log's codec and lookup on a log of a million records (about 80 MB of text).
#include <benchmark/benchmark.h>

#include "common/md5.h"
#include "engine/name_log.h"
#include "engine/name_log_codec.h"

namespace {

const qerith::Text& BigLog() {
  // Built once, at the first call, and shared by the benchmarks afterwards. Each number gives its
  // own record: 7 becomes the digest of "7" with the name "document number 7.txt".
  static const qerith::Text log = [] {
    qerith::Text text;
    for (int n = 0; n < 1000000; ++n) {
      std::string number = std::to_string(n);
      text += qerith::NameRecord(qerith::DigestText(number.data(), number.size()),
                                 qerith::LogName("document number " + number + ".txt"));
    }
    return text;
  }();
  return log;
}

void BM_EncodeLog(benchmark::State& state) {
  const qerith::Text& log = BigLog();
  for (auto _ : state) benchmark::DoNotOptimize(qerith::EncodeNameLog(log));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * log.size()));
}
BENCHMARK(BM_EncodeLog)->Unit(benchmark::kMillisecond);

void BM_DecodeLog(benchmark::State& state) {
  // Encoding happens before the loop, so only decoding is timed.
  const qerith::Text file = qerith::EncodeNameLog(BigLog());
  for (auto _ : state) benchmark::DoNotOptimize(qerith::DecodeNameLog(file));
  // The rate counts encoded bytes, whereas BM_EncodeLog counts the plain text, so the two rates
  // compare directly only if both sizes are equal.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_DecodeLog)->Unit(benchmark::kMillisecond);

void BM_IndexLog(benchmark::State& state) {
  // Each iteration builds a fresh NameLog and destroys it, so the time includes releasing the
  // index.
  for (auto _ : state) benchmark::DoNotOptimize(qerith::NameLog(BigLog()));
}
BENCHMARK(BM_IndexLog)->Unit(benchmark::kMillisecond);

}  // namespace
