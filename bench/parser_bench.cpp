// The readers of the program's own files on 4 MiB made to be slow to read (tests/support/
// hostile_files.h): a settings file of "[" lines, a checks file of long length claims, a dead
// ledger. Each must take well under a tenth of a second (scripts/bench states the goal); the
// readers as they were took seconds at 128 KiB and hours at 4 MiB.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/settings_file.h"
#include "engine/job_ledger.h"
#include "engine/name_store.h"
#include "support/hostile_files.h"

namespace {

constexpr std::size_t kSize = 4 << 20;

// Reading a key, as every start does, and writing one, as a change of a setting does.
void BM_HostileSettingsRead(benchmark::State& state) {
  const std::string file = qerith::test::BracketLines(kSize);
  for (auto _ : state) {
    benchmark::DoNotOptimize(qerith::ProfileValue(file, "0123456789abcdef0123456789abcdef", "关联右键"));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_HostileSettingsRead)->Unit(benchmark::kMillisecond);

void BM_HostileSettingsWrite(benchmark::State& state) {
  const std::string file = qerith::test::BracketLines(kSize);
  for (auto _ : state) {
    benchmark::DoNotOptimize(qerith::WithProfileValue(file, "0123456789abcdef0123456789abcdef", "关联右键", "真"));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_HostileSettingsWrite)->Unit(benchmark::kMillisecond);

void BM_HostileChecks(benchmark::State& state) {
  const std::string file = qerith::test::ChecksOfLongClaims(kSize);
  for (auto _ : state) benchmark::DoNotOptimize(qerith::DecodeChecks(file));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_HostileChecks)->Unit(benchmark::kMillisecond);

// A job's start meets a ledger that no job holds: it reads it, removes what it names, and
// removes it.
void BM_HostileLedger(benchmark::State& state) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("qerith-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string ledger = qerith::test::DeadLedger(kSize);
  qerith::NameStore store((folder / "log.ini").string());
  for (auto _ : state) {
    state.PauseTiming();
    std::ofstream((folder / "log.ini.job-0123456789abcdef").string(), std::ios::binary) << ledger;
    state.ResumeTiming();
    qerith::JobLedger job(store);
    benchmark::DoNotOptimize(job.path());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_HostileLedger)->Unit(benchmark::kMillisecond);

}  // namespace
