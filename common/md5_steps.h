#pragma once
// The 64 steps of MD5's block function as a table, so that the plain block function and
// kernels that do other work between the steps expand the same steps.
#include <cstdint>

namespace qerith::md5_steps {

inline std::uint32_t Rotl(std::uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

// A message word: four bytes, the first the lowest. Compilers make this one load where the
// processor is little-endian.
inline std::uint32_t Load32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

}  // namespace qerith::md5_steps

// The four round functions. G is written as a sum of disjoint terms, which lets the compiler
// start both halves before the previous step has finished.
#define QERITH_MD5_F(b, c, d) ((((c) ^ (d)) & (b)) ^ (d))
#define QERITH_MD5_G(b, c, d) ((~(d) & (c)) + ((d) & (b)))
#define QERITH_MD5_H(b, c, d) ((b) ^ (c) ^ (d))
#define QERITH_MD5_I(b, c, d) ((c) ^ ((b) | ~(d)))

// One step: `a` takes in the round function, the message word `x` and the constant `t`.
#define QERITH_MD5_STEP(f, a, b, c, d, x, t, s) \
  a += f(b, c, d) + (x) + (t);                  \
  a = ::qerith::md5_steps::Rotl(a, s) + (b)

// Expands STEP(f, a, b, c, d, X(k), t, s, n) for the steps n = 0..63 in order, where X(k)
// gives the block's message word k and the chaining words are named a, b, c, d.
#define QERITH_MD5_STEPS(STEP, X)                            \
  STEP(QERITH_MD5_F, a, b, c, d, X(0), 0xd76aa478, 7, 0);    \
  STEP(QERITH_MD5_F, d, a, b, c, X(1), 0xe8c7b756, 12, 1);   \
  STEP(QERITH_MD5_F, c, d, a, b, X(2), 0x242070db, 17, 2);   \
  STEP(QERITH_MD5_F, b, c, d, a, X(3), 0xc1bdceee, 22, 3);   \
  STEP(QERITH_MD5_F, a, b, c, d, X(4), 0xf57c0faf, 7, 4);    \
  STEP(QERITH_MD5_F, d, a, b, c, X(5), 0x4787c62a, 12, 5);   \
  STEP(QERITH_MD5_F, c, d, a, b, X(6), 0xa8304613, 17, 6);   \
  STEP(QERITH_MD5_F, b, c, d, a, X(7), 0xfd469501, 22, 7);   \
  STEP(QERITH_MD5_F, a, b, c, d, X(8), 0x698098d8, 7, 8);    \
  STEP(QERITH_MD5_F, d, a, b, c, X(9), 0x8b44f7af, 12, 9);   \
  STEP(QERITH_MD5_F, c, d, a, b, X(10), 0xffff5bb1, 17, 10); \
  STEP(QERITH_MD5_F, b, c, d, a, X(11), 0x895cd7be, 22, 11); \
  STEP(QERITH_MD5_F, a, b, c, d, X(12), 0x6b901122, 7, 12);  \
  STEP(QERITH_MD5_F, d, a, b, c, X(13), 0xfd987193, 12, 13); \
  STEP(QERITH_MD5_F, c, d, a, b, X(14), 0xa679438e, 17, 14); \
  STEP(QERITH_MD5_F, b, c, d, a, X(15), 0x49b40821, 22, 15); \
  STEP(QERITH_MD5_G, a, b, c, d, X(1), 0xf61e2562, 5, 16);   \
  STEP(QERITH_MD5_G, d, a, b, c, X(6), 0xc040b340, 9, 17);   \
  STEP(QERITH_MD5_G, c, d, a, b, X(11), 0x265e5a51, 14, 18); \
  STEP(QERITH_MD5_G, b, c, d, a, X(0), 0xe9b6c7aa, 20, 19);  \
  STEP(QERITH_MD5_G, a, b, c, d, X(5), 0xd62f105d, 5, 20);   \
  STEP(QERITH_MD5_G, d, a, b, c, X(10), 0x02441453, 9, 21);  \
  STEP(QERITH_MD5_G, c, d, a, b, X(15), 0xd8a1e681, 14, 22); \
  STEP(QERITH_MD5_G, b, c, d, a, X(4), 0xe7d3fbc8, 20, 23);  \
  STEP(QERITH_MD5_G, a, b, c, d, X(9), 0x21e1cde6, 5, 24);   \
  STEP(QERITH_MD5_G, d, a, b, c, X(14), 0xc33707d6, 9, 25);  \
  STEP(QERITH_MD5_G, c, d, a, b, X(3), 0xf4d50d87, 14, 26);  \
  STEP(QERITH_MD5_G, b, c, d, a, X(8), 0x455a14ed, 20, 27);  \
  STEP(QERITH_MD5_G, a, b, c, d, X(13), 0xa9e3e905, 5, 28);  \
  STEP(QERITH_MD5_G, d, a, b, c, X(2), 0xfcefa3f8, 9, 29);   \
  STEP(QERITH_MD5_G, c, d, a, b, X(7), 0x676f02d9, 14, 30);  \
  STEP(QERITH_MD5_G, b, c, d, a, X(12), 0x8d2a4c8a, 20, 31); \
  STEP(QERITH_MD5_H, a, b, c, d, X(5), 0xfffa3942, 4, 32);   \
  STEP(QERITH_MD5_H, d, a, b, c, X(8), 0x8771f681, 11, 33);  \
  STEP(QERITH_MD5_H, c, d, a, b, X(11), 0x6d9d6122, 16, 34); \
  STEP(QERITH_MD5_H, b, c, d, a, X(14), 0xfde5380c, 23, 35); \
  STEP(QERITH_MD5_H, a, b, c, d, X(1), 0xa4beea44, 4, 36);   \
  STEP(QERITH_MD5_H, d, a, b, c, X(4), 0x4bdecfa9, 11, 37);  \
  STEP(QERITH_MD5_H, c, d, a, b, X(7), 0xf6bb4b60, 16, 38);  \
  STEP(QERITH_MD5_H, b, c, d, a, X(10), 0xbebfbc70, 23, 39); \
  STEP(QERITH_MD5_H, a, b, c, d, X(13), 0x289b7ec6, 4, 40);  \
  STEP(QERITH_MD5_H, d, a, b, c, X(0), 0xeaa127fa, 11, 41);  \
  STEP(QERITH_MD5_H, c, d, a, b, X(3), 0xd4ef3085, 16, 42);  \
  STEP(QERITH_MD5_H, b, c, d, a, X(6), 0x04881d05, 23, 43);  \
  STEP(QERITH_MD5_H, a, b, c, d, X(9), 0xd9d4d039, 4, 44);   \
  STEP(QERITH_MD5_H, d, a, b, c, X(12), 0xe6db99e5, 11, 45); \
  STEP(QERITH_MD5_H, c, d, a, b, X(15), 0x1fa27cf8, 16, 46); \
  STEP(QERITH_MD5_H, b, c, d, a, X(2), 0xc4ac5665, 23, 47);  \
  STEP(QERITH_MD5_I, a, b, c, d, X(0), 0xf4292244, 6, 48);   \
  STEP(QERITH_MD5_I, d, a, b, c, X(7), 0x432aff97, 10, 49);  \
  STEP(QERITH_MD5_I, c, d, a, b, X(14), 0xab9423a7, 15, 50); \
  STEP(QERITH_MD5_I, b, c, d, a, X(5), 0xfc93a039, 21, 51);  \
  STEP(QERITH_MD5_I, a, b, c, d, X(12), 0x655b59c3, 6, 52);  \
  STEP(QERITH_MD5_I, d, a, b, c, X(3), 0x8f0ccc92, 10, 53);  \
  STEP(QERITH_MD5_I, c, d, a, b, X(10), 0xffeff47d, 15, 54); \
  STEP(QERITH_MD5_I, b, c, d, a, X(1), 0x85845dd1, 21, 55);  \
  STEP(QERITH_MD5_I, a, b, c, d, X(8), 0x6fa87e4f, 6, 56);   \
  STEP(QERITH_MD5_I, d, a, b, c, X(15), 0xfe2ce6e0, 10, 57); \
  STEP(QERITH_MD5_I, c, d, a, b, X(6), 0xa3014314, 15, 58);  \
  STEP(QERITH_MD5_I, b, c, d, a, X(13), 0x4e0811a1, 21, 59); \
  STEP(QERITH_MD5_I, a, b, c, d, X(4), 0xf7537e82, 6, 60);   \
  STEP(QERITH_MD5_I, d, a, b, c, X(11), 0xbd3af235, 10, 61); \
  STEP(QERITH_MD5_I, c, d, a, b, X(2), 0x2ad7d2bb, 15, 62);  \
  STEP(QERITH_MD5_I, b, c, d, a, X(9), 0xeb86d391, 21, 63)
