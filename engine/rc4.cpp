#include "engine/rc4.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "text/wipe.h"

namespace qerith {

Rc4::Rc4(const CipherKey& key) {
  for (std::uint32_t n = 0; n < 256; ++n) s_[n] = n;
  const std::string_view bytes = key.bytes();
  const std::size_t length = bytes.size();
  if (length == 0) return;
  std::uint32_t j = 0;
  for (std::uint32_t n = 0; n < 256; ++n) {
    j = (j + s_[n] + static_cast<std::uint8_t>(bytes[n % length])) & 0xff;
    std::uint32_t t = s_[n];
    s_[n] = s_[j];
    s_[j] = t;
  }
}

Rc4::~Rc4() {
  WipeBytes(s_, sizeof s_);
  WipeBytes(&i_, sizeof i_);
  WipeBytes(&j_, sizeof j_);
}

// One keystream byte. Entering a step, `j` already includes this step's `si`, the state value
// at the step's i. The state value of the next step is loaded before this step's stores, and
// the next j is formed both from it and from `si` (which that entry holds when the swap has
// just written it, that is when j is the next i); a select picks one. The chain from one j to
// the next is then one add and one select, which is what bounds RC4's speed.
#define QERITH_RC4_STEP(k)                           \
  do {                                               \
    const std::uint32_t at = (i + 1) & 0xff;         \
    const std::uint32_t following = (at + 1) & 0xff; \
    const std::uint32_t sj = s[j];                   \
    const std::uint32_t next = s[following];         \
    s[at] = sj;                                      \
    s[j] = si;                                       \
    k = s[(si + sj) & 0xff];                         \
    const bool hit = j == following;                 \
    const std::uint32_t jNext = (j + next) & 0xff;   \
    const std::uint32_t jHit = (j + si) & 0xff;      \
    j = hit ? jHit : jNext;                          \
    si = hit ? si : next;                            \
    i = at;                                          \
  } while (0)

namespace {

// Keystream bytes meet the data a word at a time: eight bytes where there are registers enough
// to gather them, four on 32-bit processors.
using Word = std::uintptr_t;

// The shift that puts keystream byte `k` of a word where it lands in memory.
constexpr unsigned ByteShift(unsigned k) {
  return std::endian::native == std::endian::little ? 8 * (k % sizeof(Word))
                                                    : 8 * (sizeof(Word) - 1 - k % sizeof(Word));
}

}  // namespace

void Rc4::Process(const std::uint8_t* in, std::uint8_t* out, std::size_t size) {
  std::uint32_t* s = s_;
  std::uint32_t i = i_;
  std::uint32_t si = s[(i + 1) & 0xff];
  std::uint32_t j = (j_ + si) & 0xff;
  std::size_t p = 0;
  for (; p + sizeof(Word) <= size; p += sizeof(Word)) {
    Word stream = 0;
    for (unsigned k = 0; k < sizeof(Word); ++k) {
      std::uint32_t key;
      QERITH_RC4_STEP(key);
      stream |= Word{key} << ByteShift(k);
    }
    Word word;
    std::memcpy(&word, in + p, sizeof(Word));
    word ^= stream;
    std::memcpy(out + p, &word, sizeof(Word));
  }
  for (; p < size; ++p) {
    std::uint32_t key;
    QERITH_RC4_STEP(key);
    out[p] = static_cast<std::uint8_t>(in[p] ^ key);
  }
  i_ = i;
  j_ = (j - si) & 0xff;  // back to the j of the step just taken
}

#undef QERITH_RC4_STEP

Bytes Rc4Transform(const Bytes& data, const CipherKey& key) {
  if (data.empty()) return Bytes();
  Bytes out(data.size());
  Rc4(key).Process(data.data(), out.data(), data.size());
  return out;
}

}  // namespace qerith
