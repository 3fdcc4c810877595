// A window reading the largest hand-over message it takes (1 MiB of paths) as it arrives: one
// byte at a time and in the pieces a socket gives. The cost per byte is the same for both, as
// each byte is looked at once.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/hand_over_message.h"

namespace {

const std::string& LargestMessage() {
  static const std::string message = [] {
    std::vector<qerith::Text> paths;
    std::size_t size = 64;
    const qerith::Text path = "/home/ann/" + std::string(240, 'x');
    while (paths.size() < qerith::kHandOverMostPaths && size + path.size() + 4 <= qerith::kHandOverMostBytes) {
      paths.push_back(path);
      size += path.size() + 4;
    }
    return qerith::HandOverMessage(paths);
  }();
  return message;
}

void BM_ReadHandOverMessage(benchmark::State& state) {
  const std::string& message = LargestMessage();
  const auto piece = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    qerith::HandOverReader reader;
    for (std::size_t at = 0; at < message.size();) {
      at += reader.Read(message.data() + at, std::min(piece, message.size() - at));
    }
    benchmark::DoNotOptimize(reader.Paths().size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.size()));
}
BENCHMARK(BM_ReadHandOverMessage)->Arg(1)->Arg(16384)->Unit(benchmark::kMillisecond);

}  // namespace
