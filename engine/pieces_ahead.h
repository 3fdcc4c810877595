#pragma once
// An input read in pieces from an offset on, one piece ahead of the one handed out: whether a
// piece is the input's last shows only with the read after it, and a format whose last piece is
// marked (an age file's final chunk) needs to know before it seals or opens that piece.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/files.h"
#include "platform/system_error.h"

namespace qerith {

class PiecesAhead {
 public:
  // The first piece is `firstSize` bytes, so that a small input makes no large buffer; the
  // others `pieceSize`.
  PiecesAhead(platform::File& input, std::uint64_t offset, std::size_t firstSize, std::size_t pieceSize);
  ~PiecesAhead();  // the pieces are wiped: they may hold plaintext
  PiecesAhead(const PiecesAhead&) = delete;
  PiecesAhead& operator=(const PiecesAhead&) = delete;

  // The next piece, valid until the next call: whole, or shorter (empty, the first time) when
  // it is the last, and `last` says whether any follows. nullopt when a read failed (error()).
  [[nodiscard]] std::optional<std::span<const std::uint8_t>> Next(bool& last);

  platform::SystemError error() const { return error_; }
  // Where the bytes read so far end.
  std::uint64_t end() const { return offset_; }

 private:
  bool Fill(std::size_t slot, std::size_t size);

  platform::File& input_;
  std::uint64_t offset_;
  const std::size_t firstSize_;
  const std::size_t pieceSize_;
  std::array<std::vector<std::uint8_t>, 2> pieces_;
  std::array<std::size_t, 2> got_{};
  std::size_t current_ = 0;
  bool started_ = false;
  platform::SystemError error_;
};

}  // namespace qerith
