#pragma once
// MD5 (RFC 1321), fed in pieces or at once.
#include <array>
#include <cstddef>
#include <cstdint>

#include "text/text.h"

namespace qerith {

class Md5 {
 public:
  using Digest = std::array<std::uint8_t, 16>;

  Md5();
  void Update(const void* data, std::size_t size);
  Digest Final();  // the digest of everything fed since construction; the object is spent

  // Bytes that Update still needs to complete the block in progress; 0 at a block boundary.
  std::size_t BytesToBlockBoundary() const { return pendingSize_ == 0 ? 0 : sizeof pending_ - pendingSize_; }
  // For kernels that run the block function inside a loop of their own: `run(chain)` updates
  // the four chaining words exactly as `count` further blocks would. Only at a block boundary.
  template <class Run>
  void AddBlocks(std::size_t count, Run&& run) {
    run(state_);
    length_ += 64 * static_cast<std::uint64_t>(count);
  }

 private:
  void Blocks(const std::uint8_t* data, std::size_t count);

  std::uint32_t state_[4];
  std::uint64_t length_ = 0;
  std::uint8_t pending_[64];
  std::size_t pendingSize_ = 0;
};

// 32 lower-case hexadecimal digits, two per byte, high nibble first.
Text DigestHex(const Md5::Digest& digest);

// The MD5 digest of the bytes as 32 lower-case hexadecimal digits.
Text DigestText(const Bytes& data);
Text DigestText(const void* data, std::size_t size);

}  // namespace qerith
