// The age payload's chunks sealed and opened through ChunkCipher, a piece of 512 KiB (eight
// chunks) at a time, on one core and on two (each thread its own cipher and piece, as the
// converter shares a file's chunks), against libgcrypt's own ChaCha20-Poly1305 over the same
// chunks: the anchor, what the format's own work costs on top of the cipher.
#include <benchmark/benchmark.h>
#include <gcrypt.h>

#include <vector>

#include "age/age_writer.h"
#include "age/crypto_library.h"
#include "age/payload.h"

namespace {

using namespace qerith;

constexpr std::size_t kPiece = 8 * age::kChunkSize;

const age::CryptoLibrary& Library() {
  static const age::CryptoLibrary library;
  return library;
}

age::Key256 Key() {
  age::Key256 key;
  age::FillRandom(Library(), key.span());
  return key;
}

std::vector<std::uint8_t> Plain() {
  std::vector<std::uint8_t> data(kPiece);
  for (std::size_t n = 0; n < data.size(); ++n) data[n] = static_cast<std::uint8_t>(n * 131 + 7);
  return data;
}

// libgcrypt alone: a nonce, the chunk, the tag, eight times.
void BM_RawChaCha20Poly1305(benchmark::State& state) {
  const age::Key256 key = Key();
  gcry_cipher_hd_t handle = nullptr;
  gcry_cipher_open(&handle, GCRY_CIPHER_CHACHA20, GCRY_CIPHER_MODE_POLY1305, 0);
  gcry_cipher_setkey(handle, key.data(), key.size());
  const std::vector<std::uint8_t> plain = Plain();
  std::vector<std::uint8_t> sealed(age::SealedSize(kPiece, false));
  std::uint8_t nonce[12] = {};
  for (auto _ : state) {
    for (std::size_t n = 0; n < 8; ++n) {
      nonce[10] = static_cast<std::uint8_t>(n);
      gcry_cipher_setiv(handle, nonce, sizeof nonce);
      gcry_cipher_encrypt(handle, sealed.data() + n * age::kSealedChunkSize, age::kChunkSize,
                          plain.data() + n * age::kChunkSize, age::kChunkSize);
      gcry_cipher_gettag(handle, sealed.data() + n * age::kSealedChunkSize + age::kChunkSize, 16);
    }
    benchmark::ClobberMemory();
  }
  gcry_cipher_close(handle);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPiece));
}
BENCHMARK(BM_RawChaCha20Poly1305)->UseRealTime();
BENCHMARK(BM_RawChaCha20Poly1305)->Threads(2)->UseRealTime();

void BM_SealChunks(benchmark::State& state) {
  age::ChunkCipher cipher = age::ChunkCipher::Make(Library(), Key()).value();
  const std::vector<std::uint8_t> plain = Plain();
  std::vector<std::uint8_t> sealed(age::SealedSize(kPiece, false));
  std::uint64_t first = 0;
  for (auto _ : state) {
    if (!cipher.SealChunks(first, plain, false, sealed).ok()) state.SkipWithError("sealing failed");
    first += 8;
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPiece));
}
BENCHMARK(BM_SealChunks)->UseRealTime();
BENCHMARK(BM_SealChunks)->Threads(2)->UseRealTime();

void BM_OpenChunks(benchmark::State& state) {
  const age::Key256 key = Key();
  age::ChunkCipher cipher = age::ChunkCipher::Make(Library(), key).value();
  const std::vector<std::uint8_t> plain = Plain();
  std::vector<std::uint8_t> sealed(age::SealedSize(kPiece, false));
  if (!cipher.SealChunks(0, plain, false, sealed).ok()) state.SkipWithError("sealing failed");
  std::vector<std::uint8_t> opened(kPiece);
  for (auto _ : state) {
    if (!cipher.OpenChunks(0, sealed, false, opened).ok()) state.SkipWithError("opening failed");
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPiece));
}
BENCHMARK(BM_OpenChunks)->UseRealTime();
BENCHMARK(BM_OpenChunks)->Threads(2)->UseRealTime();

}  // namespace

namespace {

// What starting one file costs, which for a small file is most of its cost: the whole header
// with a sealed name, with the recipient's wrapping made here (two scalar multiplications) or
// made ahead, as a job's helper makes it; and the wrapping alone. The recipient is a fixed
// point: making an identity would start libgcrypt's collector of random bytes for long-term
// keys, after which its hashes run several times slower in this process, which a job that only
// encrypts never sees.
age::X25519Recipient Recipient() { return age::X25519Recipient(age::X25519Point{9}); }

void BM_FileStart(benchmark::State& state) {
  const bool madeAhead = state.range(0) != 0;
  const std::vector<age::X25519Recipient> recipients{Recipient()};
  const Utf8 name = u8"报告 2026.docx";
  for (auto _ : state) {
    std::vector<age::X25519Wrapping> wrappings;
    if (madeAhead) {
      state.PauseTiming();
      wrappings.push_back(std::move(recipients[0].PrepareWrapping(Library()).value()));
      state.ResumeTiming();
    }
    auto writer = age::AgeWriter::ForRecipients(Library(), recipients, Utf8View(name), std::move(wrappings));
    benchmark::DoNotOptimize(writer.ok());
  }
}
BENCHMARK(BM_FileStart)->Arg(0)->Arg(1);

void BM_PrepareWrapping(benchmark::State& state) {
  const age::X25519Recipient recipient = Recipient();
  for (auto _ : state) benchmark::DoNotOptimize(recipient.PrepareWrapping(Library()).ok());
}
BENCHMARK(BM_PrepareWrapping);

}  // namespace
