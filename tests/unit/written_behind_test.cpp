// Outputs written behind the appending thread hold exactly the bytes appended, whatever the
// sizes of the output and of its appends, one output after another on the same writers; a write
// that fails is reported, and the next output is written all the same.
#include <gtest/gtest.h>

#include <random>

#include "engine/written_behind.h"
#include "support/temp_folder.h"

namespace qerith {
namespace {

using test::ReadFile;
using test::TempFolder;

std::string RandomText(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string data(size, '\0');
  for (char& c : data) c = static_cast<char>(random());
  return data;
}

std::span<const std::uint8_t> BytesOf(std::string_view text, std::size_t from, std::size_t size) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()) + from, size};
}

class WrittenBehindTest : public ::testing::Test {
 protected:
  // Writes `content` into a new file in appends of `step` bytes (the first one `first`).
  bool Write(const std::string& content, std::size_t first, std::size_t step, platform::SystemError& error) {
    std::filesystem::remove(folder.path() / "out");
    platform::File file = platform::File::CreateNew(folder / "out");
    EXPECT_TRUE(file.IsOpen());
    bool ok = true;
    {
      WrittenBehind::Output output(writers, file);
      for (std::size_t at = 0, size = first; ok && at < content.size(); at += size, size = step) {
        size = std::min(size, content.size() - at);
        ok = output.Append(BytesOf(content, at, size), error);
      }
      ok = ok && output.Finish(error);
    }
    EXPECT_TRUE(file.Close());
    return ok;
  }

  TempFolder folder;
  WrittenBehind writers;
};

TEST_F(WrittenBehindTest, EveryOutputHoldsExactlyItsBytes) {
  constexpr std::size_t kPiece = kPieceSize;
  struct Case {
    std::size_t size, first, step;
  };
  // Small outputs (no writer), whole pieces, a short last piece, more pieces than slots (each
  // slot filled again), appends smaller and larger than a piece and across their edges; the
  // same writers for all, a long output followed by shorter ones.
  const Case cases[] = {
      {0, 1, 1},
      {1, 1, 1},
      {4095, 100, 997},
      {20 * kPiece + 12345, 213, 65552},
      {kPiece - 1, 65536, 65536},
      {kPiece, kPiece, kPiece},
      {kPiece + 1, 1, kPiece},
      {9 * kPiece, 3 * kPiece + 7, 2 * kPiece - 3},
      {2 * kPiece + 4096, 4096, 4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size << ", appends of " << c.first << " then " << c.step);
    const std::string content = RandomText(c.size, static_cast<unsigned>(c.size));
    platform::SystemError error;
    ASSERT_TRUE(Write(content, c.first, c.step, error));
    EXPECT_EQ(ReadFile(folder / "out"), content);
  }
}

TEST_F(WrittenBehindTest, AFailedWriteIsReportedAndTheNextOutputIsWritten) {
  test::WriteFile(folder / "read-only", "");
  for (const std::size_t size : {std::size_t{10}, 5 * kPieceSize + 10}) {
    SCOPED_TRACE(size);
    // A file open for reading refuses every write, on the appending thread and on the writers.
    platform::File file = platform::File::OpenForReading(folder / "read-only");
    ASSERT_TRUE(file.IsOpen());
    const std::string content = RandomText(size, 1);
    platform::SystemError error;
    bool ok = true;
    {
      WrittenBehind::Output output(writers, file);
      for (std::size_t at = 0; ok && at < size; at += 65552) {
        ok = output.Append(BytesOf(content, at, std::min<std::size_t>(65552, size - at)), error);
      }
      ok = ok && output.Finish(error);
    }
    EXPECT_FALSE(ok);
    EXPECT_TRUE(error) << "the failure's cause is kept";
    // The same writers go on with the next output.
    const std::string next = RandomText(3 * kPieceSize + 5, 2);
    ASSERT_TRUE(Write(next, 1000, 70000, error));
    EXPECT_EQ(ReadFile(folder / "out"), next);
  }
}

TEST_F(WrittenBehindTest, AnOutputLeftUnfinishedWaitsForItsPiecesAndFreesTheWriters) {
  for (unsigned round = 0; round < 3; ++round) {
    const Text left = folder / ("left-" + std::to_string(round));
    platform::File file = platform::File::CreateNew(left);
    const std::string content = RandomText(12 * kPieceSize + 100, round);
    platform::SystemError error;
    {
      WrittenBehind::Output output(writers, file);
      ASSERT_TRUE(output.Append(BytesOf(content, 0, content.size()), error));
    }  // stopped before Finish: once it is over, every whole piece is written, and no byte after
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(ReadFile(left), content.substr(0, 12 * kPieceSize));
    const std::string next = RandomText(kPieceSize + 77, round + 10);
    ASSERT_TRUE(Write(next, 77, kPieceSize, error));
    EXPECT_EQ(ReadFile(folder / "out"), next);
  }
}

}  // namespace
}  // namespace qerith
