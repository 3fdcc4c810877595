#include "engine/pieces_ahead.h"

#include "text/wipe.h"

namespace qerith {

PiecesAhead::PiecesAhead(platform::File& input, std::uint64_t offset, std::size_t firstSize, std::size_t pieceSize)
    : input_(input), offset_(offset), firstSize_(firstSize), pieceSize_(pieceSize) {}

PiecesAhead::~PiecesAhead() {
  for (std::size_t slot = 0; slot < pieces_.size(); ++slot) WipeBytes(pieces_[slot].data(), got_[slot]);
}

bool PiecesAhead::Fill(std::size_t slot, std::size_t size) {
  WipeBytes(pieces_[slot].data(), got_[slot]);
  pieces_[slot].resize(size);
  got_[slot] = 0;
  const std::optional<std::size_t> got = input_.ReadAt(pieces_[slot].data(), size, offset_);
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
