// What one password guess against a stored check costs: an unsalted check (HMAC-MD5 under the
// bare password) against a salted one (scrypt of the password under the check's salt, then
// HMAC-MD5). The salted guess is what a job pays once for its key, and what whoever holds the
// checks file pays for each password tried.
#include <benchmark/benchmark.h>

#include <string>

#include "age/crypto_library.h"
#include "common/md5.h"
#include "engine/check_keys.h"

namespace {

const std::string kHead(64 << 10, 'h');

void BM_UnsaltedCheckGuess(benchmark::State& state) {
  std::uint64_t guess = 0;
  for (auto _ : state) {
    const qerith::CipherKey key(std::to_string(guess++));
    benchmark::DoNotOptimize(qerith::ComputePasswordCheck(key, kHead, kHead.size()));
  }
}
BENCHMARK(BM_UnsaltedCheckGuess);

void BM_SaltedCheckGuess(benchmark::State& state) {
  qerith::age::CryptoLibrary library;
  qerith::CheckKeys keys(library);
  const auto stored = keys.NewCheck(qerith::PasswordChecks(), qerith::DigestText(qerith::Bytes{'d'}),
                                    qerith::CipherKey("30516948"), kHead, kHead.size());
  if (!stored) {
    state.SkipWithError("no key could be derived");
    return;
  }
  std::uint64_t guess = 0;
  for (auto _ : state) {
    // A new password each time: a guess is never in the keys kept.
    keys.StartJob();
    benchmark::DoNotOptimize(keys.CheckOf(*stored, qerith::CipherKey(std::to_string(guess++)), kHead, kHead.size()));
  }
}
BENCHMARK(BM_SaltedCheckGuess)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
