/*
 * Computes MD5 over input of any length, buffering it into 64-byte blocks. Update completes a
 * partly filled block first, runs whole blocks straight from the caller's memory and keeps the
 * tail for the next call. Final pushes padding and length through Update too, so it alters the
 * state and must come last.
 */
#include "common/md5.h"

#include <cstring>

#include "common/md5_steps.h"

namespace qerith {

Md5::Md5() : state_{0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u} {}

void Md5::Blocks(const std::uint8_t* p, std::size_t count) {
  std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  for (; count > 0; --count, p += 64) {
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = md5_steps::Load32(p + 4 * i);
    const std::uint32_t a0 = a, b0 = b, c0 = c, d0 = d;
#define QERITH_MD5_WORD(k) x[k]
#define QERITH_MD5_STEP_OF_BLOCK(f, a, b, c, d, x, t, s, n) QERITH_MD5_STEP(f, a, b, c, d, x, t, s)
    QERITH_MD5_STEPS(QERITH_MD5_STEP_OF_BLOCK, QERITH_MD5_WORD);
#undef QERITH_MD5_STEP_OF_BLOCK
#undef QERITH_MD5_WORD
    a += a0;
    b += b0;
    c += c0;
    d += d0;
  }
  state_[0] = a;
  state_[1] = b;
  state_[2] = c;
  state_[3] = d;
}

void Md5::Update(const void* data, std::size_t size) {
  // Leaves before memcpy, which must not be given a null pointer even for zero bytes.
  if (size == 0) return;
  auto* p = static_cast<const std::uint8_t*>(data);
  length_ += size;
  if (pendingSize_ > 0) {
    std::size_t take = std::min(size, sizeof pending_ - pendingSize_);
    std::memcpy(pending_ + pendingSize_, p, take);
    pendingSize_ += take;
    p += take;
    size -= take;
    // Still short of a block, so all the input has been taken.
    if (pendingSize_ < sizeof pending_) return;
    Blocks(pending_, 1);
    pendingSize_ = 0;
  }
  if (size >= 64) {
    Blocks(p, size / 64);
    p += size / 64 * 64;
    size %= 64;
  }
  if (size > 0) {
    std::memcpy(pending_, p, size);
    pendingSize_ = size;
  }
}

Md5::Digest Md5::Final() {
  // Read before padding, because Update counts the padding bytes in length_ as well.
  const std::uint64_t bits = length_ * 8;
  std::uint8_t padding[72] = {0x80};
  // Padding stops 8 bytes short of a block end, leaving room for the length: 3 pending bytes get
  // 53, while 60 pending get 60 and spill into a second block.
  std::size_t padSize = (pendingSize_ < 56 ? 56 : 120) - pendingSize_;
  Update(padding, padSize);
  std::uint8_t lengthBytes[8];
  for (int i = 0; i < 8; ++i) lengthBytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  Update(lengthBytes, 8);
  Digest digest;
  for (int i = 0; i < 4; ++i) {
    for (int k = 0; k < 4; ++k) digest[4 * i + k] = static_cast<std::uint8_t>(state_[i] >> (8 * k));
  }
  return digest;
}

Text DigestHex(const Md5::Digest& digest) {
  static const char kDigits[] = "0123456789abcdef";
  Text hex(32, '0');
  for (std::size_t i = 0; i < digest.size(); ++i) {
    hex[2 * i] = kDigits[digest[i] >> 4];
    hex[2 * i + 1] = kDigits[digest[i] & 15];
  }
  return hex;
}

Text DigestText(const void* data, std::size_t size) {
  Md5 md5;
  md5.Update(data, size);
  return DigestHex(md5.Final());
}

Text DigestText(const Bytes& data) { return DigestText(data.data(), data.size()); }

}  // namespace qerith
