#include "engine/rc4_md5.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "common/md5_steps.h"

namespace qerith {
namespace {

constexpr std::size_t kBlock = 64;

// Keystream bytes are gathered into a word of the processor's width before they meet the data:
// eight bytes where there are registers enough, four on 32-bit processors.
using Word = std::uintptr_t;
constexpr unsigned kWordBytes = sizeof(Word);
// RC4 steps taken together between MD5 steps. One by one, the two algorithms' values all stay
// in registers where there are sixteen; a 32-bit processor has seven, and there runs of eight
// steps, still close enough for the processor to overlap them, keep each algorithm's values in
// registers while it runs. Runs of one, two, four and sixteen were slower there. MD5's chain is
// the critical path, so on such processors the build also has GCC keep MD5's chaining words in
// registers and reload RC4's state pointer from memory instead (engine/CMakeLists.txt).
constexpr unsigned kRc4Run = sizeof(void*) >= 8 ? 1 : 8;

// The shift that puts keystream byte `k` of a word where it lands in memory.
constexpr unsigned ByteShift(unsigned k) {
  return std::endian::native == std::endian::little ? 8 * (k % kWordBytes) : 8 * (kWordBytes - 1 - k % kWordBytes);
}

// RC4 step `k` of a block. `q` points at the state entry of the block's first step, an entry
// whose index is a multiple of 64, so that the block's 64 steps take entries q[0] .. q[63]
// without wrapping. The next step's entry is loaded after this step's swap, as RC4 says; `j`
// keeps growing and only its low byte is used, which leaves one add between one j and the next.
#define QERITH_RC4_BLOCK_STEP(k)                                                     \
  do {                                                                               \
    const std::uint32_t si = q[k];                                                   \
    j += si;                                                                         \
    const std::uint32_t sj = state[j & 0xff];                                        \
    q[k] = sj;                                                                       \
    state[j & 0xff] = si;                                                            \
    const Word key = state[(si + sj) & 0xff];                                        \
    word = (k) % kWordBytes == 0 ? key << ByteShift(k) : word | key << ByteShift(k); \
    if ((k) % kWordBytes == kWordBytes - 1) {                                        \
      Word data;                                                                     \
      std::memcpy(&data, (kInPlace ? out : in) + (k) + 1 - kWordBytes, kWordBytes);  \
      data ^= word;                                                                  \
      std::memcpy(out + (k) + 1 - kWordBytes, &data, kWordBytes);                    \
    }                                                                                \
  } while (0)

// RC4's share of MD5 step n, then the MD5 step.
#define QERITH_MD5_WITH_RC4_STEP(f, a, b, c, d, x, t, r, n) \
  if constexpr (kRc4Run == 1) {                             \
    QERITH_RC4_BLOCK_STEP(n);                               \
  } else if ((n) % kRc4Run == 0) {                          \
    QERITH_RC4_BLOCK_STEP((n) % 64);                        \
    QERITH_RC4_BLOCK_STEP(((n) + 1) % 64);                  \
    QERITH_RC4_BLOCK_STEP(((n) + 2) % 64);                  \
    QERITH_RC4_BLOCK_STEP(((n) + 3) % 64);                  \
    QERITH_RC4_BLOCK_STEP(((n) + 4) % 64);                  \
    QERITH_RC4_BLOCK_STEP(((n) + 5) % 64);                  \
    QERITH_RC4_BLOCK_STEP(((n) + 6) % 64);                  \
    QERITH_RC4_BLOCK_STEP(((n) + 7) % 64);                  \
  }                                                         \
  QERITH_MD5_STEP(f, a, b, c, d, x, t, r)

static_assert(kRc4Run == 1 || kRc4Run == 8);

#define QERITH_HASHED_WORD(k) md5_steps::Load32(hashed + 4 * (k))

// `count` blocks: the cipher takes in[64 n ..] to out[64 n ..] while MD5 takes the block at
// hashed[64 n ..]. The caller keeps the two apart (or ordered) so that the hash sees the bytes
// it must see. In place, one pointer serves both sides, which leaves a register free.
template <bool kInPlace>
void Blocks(std::uint32_t* state, std::uint32_t& iAt, std::uint32_t& jAt, std::uint32_t* chain,
            const std::uint8_t* hashed, const std::uint8_t* source, std::uint8_t* out, std::size_t count) {
  const std::uint8_t* in = source;  // followed only when not in place
  std::uint32_t* q = state + ((iAt + 1) & 0xff);
  std::uint32_t j = jAt;
  std::uint32_t a = chain[0], b = chain[1], c = chain[2], d = chain[3];
  for (; count > 0; --count, hashed += kBlock, out += kBlock, in += kInPlace ? 0 : kBlock) {
    const std::uint32_t a0 = a, b0 = b, c0 = c, d0 = d;
    Word word = 0;
    QERITH_MD5_STEPS(QERITH_MD5_WITH_RC4_STEP, QERITH_HASHED_WORD);
    a += a0;
    b += b0;
    c += c0;
    d += d0;
    q = state + ((q - state + kBlock) & 0xff);
  }
  chain[0] = a;
  chain[1] = b;
  chain[2] = c;
  chain[3] = d;
  iAt = static_cast<std::uint32_t>((q - state) + 255) & 0xff;  // the index of the step just taken
  jAt = j & 0xff;
}

#undef QERITH_HASHED_WORD
#undef QERITH_MD5_WITH_RC4_STEP
#undef QERITH_RC4_BLOCK_STEP

}  // namespace

void Rc4WithMd5(Rc4& rc4, Md5& md5, const std::uint8_t* in, std::uint8_t* out, std::size_t size, bool hashOutput) {
  const std::uint8_t* hashed = hashOutput ? out : in;
  // Before the loop, RC4 alone brings its next step to an index that is a multiple of 64, and
  // MD5 alone finishes its block in progress. The hash then runs at least a block behind the
  // cipher when it takes the output, and a block ahead when it takes the input, so that it reads
  // each byte as it must see it, also when the cipher works in place.
  std::size_t ciphered = (63 - rc4.i_) & 63;
  std::size_t hashedSoFar = md5.BytesToBlockBoundary();
  if (hashOutput) {
    while (ciphered < hashedSoFar + kBlock) ciphered += kBlock;
  } else {
    while (hashedSoFar < ciphered + kBlock) hashedSoFar += kBlock;
  }
  ciphered = std::min(ciphered, size);
  hashedSoFar = std::min(hashedSoFar, size);
  if (hashOutput) {
    rc4.Process(in, out, ciphered);
    md5.Update(out, hashedSoFar);
  } else {
    md5.Update(in, hashedSoFar);
    rc4.Process(in, out, ciphered);
  }

  const std::size_t ahead = std::max(ciphered, hashedSoFar);
  const std::size_t blocks = (size - ahead) / kBlock;
  if (blocks > 0) {
    md5.AddBlocks(blocks, [&](std::uint32_t* chain) {
      if (in == out) {
        Blocks<true>(rc4.s_, rc4.i_, rc4.j_, chain, hashed + hashedSoFar, in + ciphered, out + ciphered, blocks);
      } else {
        Blocks<false>(rc4.s_, rc4.i_, rc4.j_, chain, hashed + hashedSoFar, in + ciphered, out + ciphered, blocks);
      }
    });
    ciphered += blocks * kBlock;
    hashedSoFar += blocks * kBlock;
  }

  if (hashOutput) {
    rc4.Process(in + ciphered, out + ciphered, size - ciphered);
    md5.Update(out + hashedSoFar, size - hashedSoFar);
  } else {
    md5.Update(in + hashedSoFar, size - hashedSoFar);
    rc4.Process(in + ciphered, out + ciphered, size - ciphered);
  }
}

}  // namespace qerith
