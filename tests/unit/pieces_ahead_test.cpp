// An input read one piece ahead comes out whole and in order, in pieces of the sizes asked for,
// and the last piece, and only it, is said to be last: also when the input ends exactly where a
// piece does, which only the read ahead can tell.
#include <gtest/gtest.h>

#include "engine/pieces_ahead.h"
#include "support/temp_folder.h"

namespace qerith {
namespace {

using test::TempFolder;

constexpr std::size_t kFirst = 5;
constexpr std::size_t kPiece = 8;

struct Piece {
  std::string bytes;
  bool last = false;
};

std::vector<Piece> PiecesOf(const std::string& content, std::uint64_t offset) {
  TempFolder folder;
  test::WriteFile(folder / "in", content);
  platform::File file = platform::File::OpenForReading(folder / "in");
  EXPECT_TRUE(file.IsOpen());
  PiecesAhead pieces(file, offset, kFirst, kPiece);
  std::vector<Piece> out;
  for (bool last = false; !last;) {
    const auto piece = pieces.Next(last);
    if (!piece || out.size() > content.size()) {
      ADD_FAILURE() << "no end";
      break;
    }
    out.push_back({std::string(piece->begin(), piece->end()), last});
  }
  EXPECT_EQ(pieces.end(), std::max<std::uint64_t>(offset, content.size()));
  return out;
}

TEST(PiecesAheadTest, PiecesHaveTheirSizesAndOnlyTheLastIsSaidToBe) {
  struct Case {
    std::size_t size;
    std::vector<std::size_t> pieces;
  };
  const std::vector<Case> cases{
      {0, {0}},
      {1, {1}},
      {kFirst - 1, {kFirst - 1}},
      {kFirst, {kFirst}},
      {kFirst + 1, {kFirst, 1}},
      {kFirst + kPiece, {kFirst, kPiece}},
      {kFirst + kPiece + 3, {kFirst, kPiece, 3}},
      {kFirst + 2 * kPiece, {kFirst, kPiece, kPiece}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::string content;
    for (std::size_t n = 0; n < c.size; ++n) content += static_cast<char>('a' + n % 26);
    const std::vector<Piece> pieces = PiecesOf(content, 0);
    ASSERT_EQ(pieces.size(), c.pieces.size());
    std::string joined;
    for (std::size_t n = 0; n < pieces.size(); ++n) {
      EXPECT_EQ(pieces[n].bytes.size(), c.pieces[n]) << n;
      EXPECT_EQ(pieces[n].last, n + 1 == pieces.size()) << n;
      joined += pieces[n].bytes;
    }
    EXPECT_EQ(joined, content);
  }
}

TEST(PiecesAheadTest, ReadingBeginsAtTheOffset) {
  const std::vector<Piece> pieces = PiecesOf("headerPAYLOAD-BYTES", 6);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].bytes, "PAYLO");
  EXPECT_EQ(pieces[1].bytes, "AD-BYTES");
  EXPECT_TRUE(pieces[1].last);
  // At or past the end, there is one empty last piece.
  const std::vector<Piece> none = PiecesOf("header", 6);
  ASSERT_EQ(none.size(), 1u);
  EXPECT_TRUE(none[0].bytes.empty());
  EXPECT_TRUE(none[0].last);
}

TEST(PiecesAheadTest, AReadThatFailsGivesNoPiece) {
  platform::File closed;
  PiecesAhead pieces(closed, 0, kFirst, kPiece);
  bool last = false;
  EXPECT_FALSE(pieces.Next(last).has_value());
}

}  // namespace
}  // namespace qerith
