#include "engine/pieces_ahead.h"

#include "text/wipe.h"

namespace qerith {

PiecesAhead::PiecesAhead(platform::File& input, std::uint64_t offset, std::size_t firstSize, std::size_t pieceSize)
    : input_(input), offset_(offset), firstSize_(firstSize), pieceSize_(pieceSize) {}

PiecesAhead::~PiecesAhead() {
  for (std::vector<std::uint8_t>& piece : pieces_) WipeBytes(piece.data(), piece.size());
}

bool PiecesAhead::Fill(std::size_t slot, std::size_t size) {
  // A buffer given up as the piece grows is wiped here; what a shorter read leaves of an earlier
  // piece, with the rest at the end.
  std::vector<std::uint8_t>& piece = pieces_[slot];
  if (piece.capacity() < size) WipeBytes(piece.data(), piece.size());
  piece.resize(size);
  got_[slot] = 0;
  const std::optional<std::size_t> got = input_.ReadAt(piece.data(), size, offset_);
  if (!got) {
    error_ = platform::LastSystemError();
    return false;
  }
  got_[slot] = *got;
  offset_ += *got;
  return true;
}

std::optional<std::span<const std::uint8_t>> PiecesAhead::Next(bool& last) {
  if (!started_) {
    started_ = true;
    if (!Fill(current_, firstSize_)) return std::nullopt;
  } else {
    current_ ^= 1;
  }
  const std::size_t ahead = current_ ^ 1;
  last = got_[current_] < pieces_[current_].size();
  if (!last) {
    if (!Fill(ahead, pieceSize_)) return std::nullopt;
    last = got_[ahead] == 0;
  }
  return std::span<const std::uint8_t>(pieces_[current_].data(), got_[current_]);
}

}  // namespace qerith
