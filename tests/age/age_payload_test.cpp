// The payload: files of the sizes around the chunk's edges written and read in pieces of many
// sizes; chunks sealed and opened in runs on two threads, byte for byte as on one; and every
// way a payload can be cut, lengthened or changed, told as what it is.
#include <gtest/gtest.h>

#include <thread>

#include "age/age_writer.h"
#include "age/payload.h"
#include "age_test_support.h"

namespace qerith::test {
namespace {

using age::kChunkSize;
using age::kSealedChunkSize;
using age::Problem;

// The bytes depend only on their place, so two calls with one size agree. Bytes one chunk (65536)
// apart differ by 8 * 2654435761 mod 256 = 136, and it takes 32 chunks for the pattern to come
// round again. Chunks that are swapped or written to the wrong place in these tests therefore show
// as different bytes.
Bytes Pattern(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t n = 0; n < size; ++n) bytes[n] = static_cast<std::uint8_t>((n * 2654435761u) >> 13);
  return bytes;
}

struct Written {
  Bytes file;
  std::size_t startSize = 0;  // the header and the nonce
  // Made afresh with each Written, and copied along with it, so a changed copy of the file can
  // still be unlocked by the copy's own identity.
  age::X25519Identity identity = age::X25519Identity::Generate(Library());
};

// Streams `plain` through one writer, everything appended to the same buffer: the start first,
// then the sealed chunks. Empty input never enters the loop, and Finish alone writes the single
// empty chunk.
Written Encrypt(const Bytes& plain, std::size_t piece) {
  Written written;
  const age::X25519Recipient recipient = written.identity.Recipient();
  age::Expected<age::AgeWriter> writer = age::AgeWriter::ForRecipients(Library(), {&recipient, 1}, std::nullopt);
  // EXPECT rather than ASSERT, because googletest's fatal checks need a function that returns
  // void.
  EXPECT_TRUE(writer.ok()) << writer.status().Describe();
  written.file.assign(writer->Start().begin(), writer->Start().end());
  written.startSize = written.file.size();
  for (std::size_t at = 0; at < plain.size(); at += piece) {
    EXPECT_TRUE(writer->Push(std::span(plain).subspan(at, std::min(piece, plain.size() - at)), written.file).ok());
  }
  EXPECT_TRUE(writer->Finish(written.file).ok());
  return written;
}

TEST(AgePayloadTest, EverySizeAroundTheChunksEdgesComesBack) {
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, kChunkSize - 1, kChunkSize, kChunkSize + 1, 3 * kChunkSize,
                           8 * kChunkSize + 12345}) {
    // 4093 does not divide the chunk: 16 pieces make 65488 bytes, and the 17th runs 4045 bytes
    // into the next chunk. The other two sizes end exactly on chunk edges, after one chunk and
    // after eight.
    for (std::size_t piece : {std::size_t{4093}, kChunkSize, std::size_t{512 << 10}}) {
      SCOPED_TRACE(std::to_string(size) + " in pieces of " + std::to_string(piece));
      const Bytes plain = Pattern(size);
      // For size 65537 the payload holds (65537 + 65535) / 65536 = 2 chunks, so 65537 + 32 = 65569
      // bytes. For size 0 the division gives 0, and the max raises it to the one chunk that must
      // be there.
      const Written written = Encrypt(plain, piece);
      // One tag per chunk: at least one chunk, empty only when all is.
      EXPECT_EQ(written.file.size() - written.startSize,
                size + 16 * std::max<std::size_t>(1, (size + kChunkSize - 1) / kChunkSize));
      const age::Keys keys{{&written.identity, 1}, std::nullopt};
      // Seven bytes more than the writer's piece, so that reading is cut at other places than
      // writing was and no piece falls in step with the chunks.
      const ReadOutcome outcome = ReadAge(written.file, keys, piece + 7);
      EXPECT_TRUE(outcome.status.ok()) << outcome.status.Describe();
      EXPECT_EQ(outcome.plain, plain);
    }
  }
}

// The payload's bytes of a file, and a reader unlocked for it.
struct OpenFile {
  Bytes payload;
  std::optional<age::ChunkCipher> cipher;
};

// Takes the order the reader needs: the header is pushed first, then unlocked, and only then can a
// cipher for this file's payload be made. Each call gives a cipher of its own, so calling it twice
// on one file serves two threads.
OpenFile Unlocked(const Written& written) {
  OpenFile open;
  age::AgeReader reader(age::AgeReader::Form::Binary);
  Bytes none;
  EXPECT_TRUE(reader.Push(written.file, none).ok());
  EXPECT_TRUE(reader.Unlock(Library(), age::Keys{{&written.identity, 1}, std::nullopt}).ok());
  open.payload.assign(written.file.begin() + static_cast<std::ptrdiff_t>(reader.PayloadOffset()), written.file.end());
  age::Expected<age::ChunkCipher> cipher = reader.NewChunkCipher(Library());
  EXPECT_TRUE(cipher.ok());
  open.cipher.emplace(std::move(cipher.value()));
  return open;
}

// Runs of eight chunks (a piece of 512 KiB), the even ones on one thread and the odd ones on
// another, each with a cipher of its own.
template <class Work>
void OnTwoThreads(std::size_t runs, Work work) {
  std::thread other([&] {
    for (std::size_t run = 1; run < runs; run += 2) work(run, 1);
  });
  for (std::size_t run = 0; run < runs; run += 2) work(run, 0);
  // The callers compare the output right after this returns, so both threads must have ended by
  // then.
  other.join();
}

TEST(AgePayloadTest, ChunksSealedInRunsOnTwoThreadsAreTheSameBytes) {
  constexpr std::size_t kRun = 8 * kChunkSize;
  // In turn: a single run; a last run that is full; a last run of one byte; and a last chunk one
  // byte short.
  for (std::size_t size : {kRun, 3 * kRun, 3 * kRun + 1, 5 * kRun - 1}) {
    SCOPED_TRACE(size);
    const Bytes plain = Pattern(size);
    const age::X25519Identity identity = age::X25519Identity::Generate(Library());
    const age::X25519Recipient recipient = identity.Recipient();
    age::Expected<age::AgeWriter> writer = age::AgeWriter::ForRecipients(Library(), {&recipient, 1}, std::nullopt);
    ASSERT_TRUE(writer.ok());
    Bytes serial;
    ASSERT_TRUE(writer->Push(plain, serial).ok());
    ASSERT_TRUE(writer->Finish(serial).ok());

    // Sized in full beforehand, since the threads write into it by offset and a buffer that grew
    // would move under them. For 3 * kRun + 1 bytes that is 25 chunks: 1572865 + 25 * 16 =
    // 1573265.
    Bytes parallel(age::SealedSize(size, true));
    const std::size_t runs = (size + kRun - 1) / kRun;
    std::vector<age::ChunkCipher> ciphers;
    // Taken from the writer that made `serial`: another writer would have its own key, and the
    // bytes could not be compared.
    for (int n = 0; n < 2; ++n) ciphers.push_back(writer->NewChunkCipher(Library()).value());
    OnTwoThreads(runs, [&](std::size_t run, int thread) {
      const std::size_t from = run * kRun;
      const std::size_t length = std::min(kRun, size - from);
      // Only the run that ends the payload may mark its final chunk. The mark is part of what is
      // sealed, so setting it on an earlier run would change that run's last chunk.
      const bool last = run + 1 == runs;
      // `run * 8` is the number of the run's first chunk in the whole payload. Each chunk's nonce
      // is built from its number, which is why runs can be sealed in any order. The output offset
      // counts tags too, because all runs before this one consist of full chunks.
      const age::Status status = ciphers[thread].SealChunks(
          run * 8, std::span(plain).subspan(from, length), last,
          std::span(parallel).subspan(run * 8 * kSealedChunkSize, age::SealedSize(length, last)));
      EXPECT_TRUE(status.ok()) << status.Describe();
    });
    EXPECT_EQ(parallel, serial);
  }
}

TEST(AgePayloadTest, ChunksOpenedInRunsOnTwoThreadsGiveThePlaintext) {
  constexpr std::size_t kRun = 8 * kSealedChunkSize;
  // Five bytes short of 32 chunks, so the last run is short: 2097147 bytes of text make 2097659
  // sealed, and after three runs of 524416 there remain 524411.
  const Bytes plain = Pattern(4 * 8 * kChunkSize - 5);
  const Written written = Encrypt(plain, 512 << 10);
  OpenFile open = Unlocked(written);
  age::Expected<age::PayloadLayout> layout = age::PayloadLayout::OfSealedSize(open.payload.size());
  ASSERT_TRUE(layout.ok());
  EXPECT_EQ(layout->plainSize, plain.size());
  EXPECT_EQ(layout->chunks, 32u);
  Bytes opened(plain.size());
  const std::size_t runs = (open.payload.size() + kRun - 1) / kRun;
  std::optional<age::ChunkCipher> second = Unlocked(written).cipher;
  OnTwoThreads(runs, [&](std::size_t run, int thread) {
    // Input offsets count sealed chunks and output offsets plain ones, so run 1 reads from 524416
    // and writes from 524288.
    const std::size_t from = run * kRun;
    const std::size_t length = std::min(kRun, open.payload.size() - from);
    const bool last = run + 1 == runs;
    age::ChunkCipher& cipher = thread == 0 ? *open.cipher : *second;
    const age::Status status =
        cipher.OpenChunks(run * 8, std::span(open.payload).subspan(from, length), last,
                          std::span(opened).subspan(run * 8 * kChunkSize, age::OpenedSize(length)));
    EXPECT_TRUE(status.ok()) << status.Describe();
  });
  EXPECT_EQ(opened, plain);
}

// Each change to a payload of three chunks (the last one short), read by the one-thread reader
// and opened whole by the run of chunks that its size gives, as the same kind of failure.
TEST(AgePayloadTest, ChangedPayloadsAreToldForWhatTheyAre) {
  const Bytes plain = Pattern(2 * kChunkSize + 1000);
  const Written written = Encrypt(plain, 512 << 10);
  const std::size_t payloadStart = written.startSize;
  struct Case {
    const char* what;
    std::function<void(Bytes&)> change;
    Problem problem;
  };
  // Both values are captured by copy, as the returned lambda outlives the call and its parameter.
  // Offsets count from the first chunk, which leaves the header and nonce whole.
  const auto flip = [&](std::size_t at) { return [at, payloadStart](Bytes& f) { f[payloadStart + at] ^= 0x20; }; };
  const auto cutTo = [&](std::size_t size) {
    return [size, payloadStart](Bytes& f) { f.resize(payloadStart + size); };
  };
  // The kind follows from what remains. Cut at a chunk's edge, the last chunk left opens only as
  // one that is not final: truncated. Ten bytes after the second chunk are less than a tag:
  // truncated too. With 500 bytes left there is enough for a tag and 484 bytes of text, but it
  // does not authenticate, so it counts as damaged.
  const Case cases[] = {
      {"a byte of the first chunk", flip(10), Problem::DamagedPayload},
      {"a tag of the second chunk", flip(2 * kSealedChunkSize - 1), Problem::DamagedPayload},
      {"a byte of the last chunk", flip(2 * kSealedChunkSize + 3), Problem::DamagedPayload},
      {"cut after the second chunk", cutTo(2 * kSealedChunkSize), Problem::TruncatedPayload},
      {"cut after the first chunk", cutTo(kSealedChunkSize), Problem::TruncatedPayload},
      {"cut inside the last chunk", cutTo(2 * kSealedChunkSize + 500), Problem::DamagedPayload},
      {"cut inside a tag's first bytes", cutTo(2 * kSealedChunkSize + 10), Problem::TruncatedPayload},
      {"no chunk at all", cutTo(0), Problem::TruncatedPayload},
      {"a byte more", [](Bytes& f) { f.push_back(0); }, Problem::DamagedPayload},
      {"cut into the last chunk's tag", cutTo(2 * kSealedChunkSize + 1010), Problem::DamagedPayload},
      {"an empty final chunk more", [](Bytes& f) { f.insert(f.end(), 16, 0); }, Problem::DamagedPayload},
      {"the last chunk twice", [&](Bytes& f) { f.insert(f.end(), f.end() - 1016, f.end()); }, Problem::DamagedPayload},
      {"the first two chunks swapped",
       [&](Bytes& f) {
         // Both chunks stay intact, but each now stands under the other's number, so its tag no
         // longer fits.
         std::swap_ranges(f.begin() + static_cast<std::ptrdiff_t>(payloadStart),
                          f.begin() + static_cast<std::ptrdiff_t>(payloadStart + kSealedChunkSize),
                          f.begin() + static_cast<std::ptrdiff_t>(payloadStart + kSealedChunkSize));
       },
       Problem::DamagedPayload},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Written changed = written;
    c.change(changed.file);
    const ReadOutcome outcome = ReadAge(changed.file, age::Keys{{&changed.identity, 1}, std::nullopt});
    EXPECT_EQ(outcome.status.problem(), c.problem) << outcome.status.Describe();

    OpenFile open = Unlocked(changed);
    age::Expected<age::PayloadLayout> layout = age::PayloadLayout::OfSealedSize(open.payload.size());
    age::Status whole = layout.status();
    // Only the payload cut to nothing is refused by its size. All other cases have a possible
    // layout and fail when opened.
    if (layout.ok()) {
      Bytes opened(age::OpenedSize(open.payload.size()));
      whole = open.cipher->OpenChunks(0, open.payload, true, opened);
    }
    EXPECT_EQ(whole.problem(), c.problem) << whole.Describe();
  }
}

// A whole final chunk with less than a tag after it: data after the end, not a chunk cut short,
// told alike by both readers (the fuzzer's find).
TEST(AgePayloadTest, AFewBytesAfterAWholeFinalChunkAreDataAfterTheEnd) {
  const Bytes plain = Pattern(kChunkSize);
  Written written = Encrypt(plain, kChunkSize);
  // Fifteen bytes are one too few for a tag. Unlike the case above that is cut inside a tag, the
  // chunk before them is sealed as final, so the file had already ended.
  written.file.insert(written.file.end(), 15, 0x0e);
  EXPECT_EQ(ReadAge(written.file, age::Keys{{&written.identity, 1}, std::nullopt}).status.problem(),
            Problem::DamagedPayload);
  OpenFile open = Unlocked(written);
  age::Expected<age::PayloadLayout> layout = age::PayloadLayout::OfSealedSize(open.payload.size());
  // The size alone does not give it away: 65567 bytes could also be two chunks cut short, so the
  // layout accepts it and opening decides.
  ASSERT_TRUE(layout.ok());
  Bytes opened(age::OpenedSize(open.payload.size()));
  EXPECT_EQ(open.cipher->OpenChunks(0, open.payload, true, opened).problem(), Problem::DamagedPayload);
}

// What the one-thread reader hands out is only what authenticated: nothing of a chunk that
// failed, everything of those before it.
TEST(AgePayloadTest, OnlyAuthenticatedChunksAreHandedOut) {
  const Bytes plain = Pattern(3 * kChunkSize);
  Written written = Encrypt(plain, 512 << 10);
  written.file[written.startSize + kSealedChunkSize + 5] ^= 1;
  const ReadOutcome outcome = ReadAge(written.file, age::Keys{{&written.identity, 1}, std::nullopt});
  EXPECT_EQ(outcome.status.problem(), Problem::DamagedPayload);
  // The third chunk is intact, yet it must not appear either: output stops at the first failure.
  EXPECT_EQ(outcome.plain, Bytes(plain.begin(), plain.begin() + kChunkSize));
}

TEST(AgePayloadTest, LayoutOfSealedSizes) {
  struct Case {
    std::uint64_t sealed;
    Problem problem;
    std::uint64_t chunks;
    std::uint64_t plain;
  };
  // An empty chunk is allowed only as the sole one, so 16 bytes are a layout but a full chunk and
  // 16 more are not. The last row has more chunks than 32 bits can count, and its 20 bytes over
  // are a tag and four bytes of text.
  const Case cases[] = {
      {0, Problem::TruncatedPayload, 0, 0},
      {15, Problem::TruncatedPayload, 0, 0},
      {16, Problem::None, 1, 0},
      {17, Problem::None, 1, 1},
      {kSealedChunkSize, Problem::None, 1, kChunkSize},
      {kSealedChunkSize + 16, Problem::DamagedPayload, 0, 0},
      {kSealedChunkSize + 17, Problem::None, 2, kChunkSize + 1},
      {kSealedChunkSize + 10, Problem::None, 2, kChunkSize},  // whether cut or lengthened, opening tells
      {3 * kSealedChunkSize, Problem::None, 3, 3 * kChunkSize},
      {(std::uint64_t{1} << 40) * kSealedChunkSize + 20, Problem::None, (std::uint64_t{1} << 40) + 1,
       (std::uint64_t{1} << 40) * kChunkSize + 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sealed);
    age::Expected<age::PayloadLayout> layout = age::PayloadLayout::OfSealedSize(c.sealed);
    EXPECT_EQ(layout.problem(), c.problem);
    if (layout.ok()) {
      EXPECT_EQ(layout->chunks, c.chunks);
      EXPECT_EQ(layout->plainSize, c.plain);
      // Sizes with 1 to 16 bytes over are left out, as the way back may not reach them: 65562
      // sealed gives 65536 of text, which seals to 65552.
      if (c.sealed % kSealedChunkSize == 0 || c.sealed % kSealedChunkSize > 16) {
        EXPECT_EQ(age::SealedSize(c.plain, true), c.sealed);
      }
    }
  }
}

}  // namespace
}  // namespace qerith::test
