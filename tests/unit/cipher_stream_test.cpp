// The piecewise cipher gives the whole-file RC4 and MD5 for every size, in every way of sharing
// the work among threads, and compares instead of writing when asked.
#include <gtest/gtest.h>

#include <random>

#include "engine/cipher_stream.h"
#include "support/temp_folder.h"

namespace qerith {
namespace {

using test::ReadFile;
using test::TempFolder;
using test::WriteFile;
using Mode = CipherStream::Mode;
using Result = CipherStream::Result;

// Runs CipherStream over files in a temporary folder and holds its output, digest, byte count and
// head against a reference made by one whole-buffer Rc4Transform call. The tests write the file
// "in" (and "same" when comparing), then Convert opens the files, runs the stream and hands back
// what it measured. The digest is that of the enciphered bytes in both directions, so hashOutput
// is true when encrypting and false when decrypting. One stream per mode is reused from file to
// file, so state left over from an earlier file would show as a mismatch.
constexpr std::size_t kPiece = CipherStream::kPieceSize;
constexpr Mode kModes[] = {Mode::OneThread, Mode::Stitched, Mode::Pipeline};

// The same size and seed give the same bytes on every run, since the mt19937 sequence is fixed by
// the standard.
std::string RandomText(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string data(size, '\0');
  for (char& c : data) c = static_cast<char>(random());
  return data;
}

// The expected enciphered bytes, made without CipherStream. RC4 only XORs a keystream, so plain
// and enciphered bytes are each other's result; the key must stay the one that Convert uses.
std::string Cipher(const std::string& plain) {
  const Bytes out = Rc4Transform(Bytes(plain.begin(), plain.end()), CipherKey("key"));
  return std::string(out.begin(), out.end());
}

class CipherStreamTest : public ::testing::Test {
 protected:
  // Runs the stream over the file "in" into a new file "out", comparing with "same" when asked;
  // `head` receives the first bytes of the plain side.
  Result Convert(CipherStream& stream, bool hashOutput, Text& digest, std::uint64_t& total, bool compare = false,
                 CipherStream::PlainHead* head = nullptr) {
    std::filesystem::remove(folder.path() / "out");
    platform::File input = platform::File::OpenForReading(folder / "in");
    platform::File output = platform::File::CreateNew(folder / "out");
    platform::File same = compare ? platform::File::OpenForReading(folder / "same") : platform::File();
    // Both objects carry state from piece to piece, so each file needs new ones: a keystream
    // continued from the last file would not match Cipher, which starts at the beginning.
    Rc4 rc4(CipherKey("key"));
    Md5 md5;
    const StreamOutcome outcome = stream.Run({.input = input,
                                              .output = output,
                                              .rc4 = rc4,
                                              .md5 = md5,
                                              .hashOutput = hashOutput,
                                              .stop = stop,
                                              .head = head,
                                              .sameAs = compare ? &same : nullptr});
    EXPECT_TRUE(output.Close());
    total = outcome.bytes;
    digest = DigestHex(md5.Final());
    return outcome.result;
  }

  TempFolder folder;
  // Shared by Convert and the tests that call Run themselves; it must be false again before a run
  // that is meant to finish.
  std::atomic<bool> stop{false};
};

TEST_F(CipherStreamTest, EverySizeAndModeGivesTheWholeFileResult) {
  const std::string data = RandomText(9 * kPiece + 3, 1);
  for (Mode mode : kModes) {
    CipherStream stream(mode);  // one stream for many files, as a job uses it
    // Sizes on and next to the ends of pieces. At 3 * kPiece no short piece marks the end of the
    // input, and kPiece + 1 leaves a last piece of a single byte.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, kPiece - 1, kPiece, kPiece + 1, 2 * kPiece + 1, 3 * kPiece,
                             4 * kPiece - 4096, 5 * kPiece + 3, 9 * kPiece + 3}) {
      const std::string plain = data.substr(0, size);
      const std::string expected = Cipher(plain);
      for (bool hashOutput : {true, false}) {
        // Encrypting reads the plain bytes, decrypting writes them.
        const std::string& input = hashOutput ? plain : expected;
        WriteFile(folder / "in", input);
        Text digest;
        std::uint64_t total = 0;
        // The text put in beforehand must be replaced, even by nothing for the empty file. The
        // limit of kPiece + 100 makes the head run past the first piece: a file of 2 * kPiece + 1
        // bytes must give all of the first piece and 100 bytes of the second.
        CipherStream::PlainHead head{"left over", hashOutput ? 64u << 10 : kPiece + 100};
        ASSERT_EQ(Convert(stream, hashOutput, digest, total, false, &head), Result::Done);
        const std::string output = ReadFile(folder / "out");
        ASSERT_EQ(output, hashOutput ? expected : plain) << static_cast<int>(mode) << " mode, " << size;
        ASSERT_EQ(total, size);
        ASSERT_EQ(digest, DigestText(expected.data(), expected.size())) << static_cast<int>(mode) << " mode, " << size;
        ASSERT_EQ(head.bytes, plain.substr(0, head.limit)) << static_cast<int>(mode) << " mode, " << size;
      }
    }
  }
}

TEST_F(CipherStreamTest, ComparingWritesNothingAndFindsEveryDifference) {
  // Decrypting: the input is the enciphered file, the output the plain bytes that may already
  // be on the disk.
  for (std::size_t size : {std::size_t{1000}, 5 * kPiece + 7}) {
    const std::string plain = RandomText(size, 2);
    // Flipping one bit keeps the length, so only looking at the content can find these. For 1000
    // bytes the middle change is at byte 511; in the larger file it lies well inside, in neither
    // the first nor the last piece.
    std::string firstByte = plain, lastByte = plain, middle = plain;
    firstByte[0] ^= 1;
    lastByte.back() ^= 1;
    middle[size / 2 + 11] ^= 1;
    const std::pair<const char*, std::string> cases[] = {
        {"the same bytes", plain},
        {"the first byte differs", firstByte},
        {"a byte in the middle differs", middle},
        {"the last byte differs", lastByte},
        {"a byte more", plain + "x"},
        {"a byte less", plain.substr(0, size - 1)},
        {"half of it", plain.substr(0, size / 2)},
    };
    WriteFile(folder / "in", Cipher(plain));
    for (Mode mode : kModes) {
      CipherStream stream(mode);
      for (const auto& [what, there] : cases) {
        WriteFile(folder / "same", there);
        Text digest;
        std::uint64_t total = 0;
        const Result result = Convert(stream, false, digest, total, true);
        // The longer file agrees with every plain byte and still has to count as different, so the
        // lengths must match as well as the content.
        EXPECT_EQ(result, there == plain ? Result::Done : Result::Differs)
            << what << ", " << size << " bytes, mode " << static_cast<int>(mode);
        EXPECT_EQ(ReadFile(folder / "out"), "") << what;
        // Total and digest are checked only after a full match; after a difference the test asks
        // nothing of them.
        if (result == Result::Done) {
          EXPECT_EQ(total, size);
          const std::string cipher = Cipher(plain);
          EXPECT_EQ(digest, DigestText(cipher.data(), cipher.size()));
        }
      }
    }
  }
}

TEST_F(CipherStreamTest, FailuresAndStopsAreReported) {
  WriteFile(folder / "in", std::string(3 * kPiece + 5, 'x'));
  for (Mode mode : kModes) {
    CipherStream stream(mode);
    Rc4 rc4(CipherKey("key"));
    Md5 md5;
    std::uint64_t total = 0;
    {
      platform::File input = platform::File::OpenForReading(folder / "in");
      platform::File readOnly = platform::File::OpenForReading(folder / "in");  // writes fail
      // The input is longer than three pieces, so the write fails while there is still input left
      // to work on.
      const StreamOutcome outcome =
          stream.Run({.input = input, .output = readOnly, .rc4 = rc4, .md5 = md5, .stop = stop});
      EXPECT_EQ(outcome.result, Result::WriteFailed);
      EXPECT_TRUE(outcome.error) << "the system's reason is kept";
    }
    {
      platform::File input = platform::File::OpenForReading(folder / "in");
      std::filesystem::remove(folder.path() / "out");
      platform::File output = platform::File::CreateNew(folder / "out");
      // Set before the run starts, so even the first piece is no reason to finish: every mode has
      // to answer Stopped.
      stop = true;
      EXPECT_EQ(stream.Run({.input = input, .output = output, .rc4 = rc4, .md5 = md5, .stop = stop}).result,
                Result::Stopped);
      stop = false;
    }
    // The stream is still good for the next file after a failure.
    WriteFile(folder / "in", std::string(3 * kPiece + 5, 'y'));
    Text digest;
    // The input is now all 'y', so a piece of 'x' kept from the failed or the stopped run would
    // show in the output. Convert also brings a new cipher and hash, as those used above may have
    // moved on.
    ASSERT_EQ(Convert(stream, true, digest, total), Result::Done);
    EXPECT_EQ(ReadFile(folder / "out"), Cipher(std::string(3 * kPiece + 5, 'y')));
    WriteFile(folder / "in", std::string(3 * kPiece + 5, 'x'));
  }
}

TEST(CipherStreamMode, OneCoreTakesTheOnePassKernelAndTheFasterWayWins) {
  EXPECT_EQ(CipherStream(1u).ModeInUse(), Mode::Stitched);
  EXPECT_EQ(CipherStream::ModeFor(800e6, 780e6, 700e6), Mode::Stitched);
  EXPECT_EQ(CipherStream::ModeFor(800e6, 780e6, 500e6), Mode::Pipeline);
  // A third figure a little below the other two still gives Stitched, here 290e6 against 300e6 and
  // above 700e6 against 780e6; 500e6 against 780e6 gives Pipeline. Simply picking Pipeline
  // whenever the third figure is the lowest would fail this test.
  EXPECT_EQ(CipherStream::ModeFor(300e6, 780e6, 290e6), Mode::Stitched);
}

}  // namespace
}  // namespace qerith
