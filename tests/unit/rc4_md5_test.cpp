// The one-pass RC4 and MD5 kernel: known answers, and for every length, every cut of a stream
// into calls and every starting point of the two states, the same bytes and digest as RC4 and
// MD5 run one after the other.
#include <gtest/gtest.h>

#include <random>

#include "common/md5.h"
#include "engine/rc4.h"
#include "engine/rc4_md5.h"

namespace qerith {
namespace {

Bytes RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes data(size);
  for (auto& b : data) b = static_cast<std::uint8_t>(random());
  return data;
}

// What the kernel must give: RC4 of the bytes and the digest of the hashed side, from the
// separate kernels.
struct Expected {
  Bytes out;
  Text digest;
};

Expected Separately(Rc4 rc4, Md5 md5, const Bytes& in, bool hashOutput) {
  Expected e{Bytes(in.size()), Text()};
  rc4.Process(in.data(), e.out.data(), in.size());
  md5.Update(hashOutput ? e.out.data() : in.data(), in.size());
  e.digest = DigestHex(md5.Final());
  return e;
}

TEST(Rc4WithMd5, KnownAnswers) {
  // RC4 with the 40-bit key 01 02 03 04 05 over 4,112 zero bytes gives the keystream, whose
  // bytes at 0 and 4,096 are published; its MD5 was taken with another implementation.
  const Bytes zeros(4112, 0);
  for (bool inPlace : {false, true}) {
    for (bool hashOutput : {true, false}) {
      Rc4 rc4(CipherKey(Text("\x01\x02\x03\x04\x05")));
      Md5 md5;
      Bytes buffer = zeros;
      Bytes out(zeros.size());
      std::uint8_t* target = inPlace ? buffer.data() : out.data();
      Rc4WithMd5(rc4, md5, buffer.data(), target, buffer.size(), hashOutput);
      const Bytes stream(target, target + zeros.size());
      EXPECT_EQ(Bytes(stream.begin(), stream.begin() + 16), (Bytes{0xb2, 0x39, 0x63, 0x05, 0xf0, 0x3d, 0xc0, 0x27, 0xcc,
                                                                   0xc3, 0x52, 0x4a, 0x0a, 0x11, 0x18, 0xa8}));
      EXPECT_EQ(Bytes(stream.begin() + 4096, stream.end()), (Bytes{0xff, 0x25, 0xb5, 0x89, 0x95, 0x99, 0x67, 0x07, 0xe5,
                                                                   0x1f, 0xbd, 0xf0, 0x8b, 0x34, 0xd8, 0x75}));
      EXPECT_EQ(DigestHex(md5.Final()),
                hashOutput ? "bbb9e646e6239b9db06914e5d5b4f828" : "f796ef1a999043c1e17ba77e344134e9")
          << "in place " << inPlace;
    }
  }
  // A short text: RC4 "Key" over "Plaintext" is bbf316e8d940af0ad3.
  Rc4 rc4(CipherKey("Key"));
  Md5 md5;
  const Text plain = "Plaintext";
  Bytes out(plain.size());
  Rc4WithMd5(rc4, md5, reinterpret_cast<const std::uint8_t*>(plain.data()), out.data(), plain.size(), false);
  EXPECT_EQ(DigestHex(md5.Final()), DigestText(plain.data(), plain.size()));
  EXPECT_EQ(out, (Bytes{0xbb, 0xf3, 0x16, 0xe8, 0xd9, 0x40, 0xaf, 0x0a, 0xd3}));
}

TEST(Rc4WithMd5, EveryLengthAndEveryCutGivesWhatTheSeparateKernelsGive) {
  const Bytes data = RandomBytes(700, 3);
  for (bool hashOutput : {true, false}) {
    for (std::size_t length = 0; length <= 400; ++length) {
      const Bytes in(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(length));
      const Expected expected = Separately(Rc4(CipherKey("30516948")), Md5(), in, hashOutput);
      for (std::size_t cut = 0; cut <= length; ++cut) {
        Rc4 rc4(CipherKey("30516948"));
        Md5 md5;
        Bytes out(length);
        Rc4WithMd5(rc4, md5, in.data(), out.data(), cut, hashOutput);
        Rc4WithMd5(rc4, md5, in.data() + cut, out.data() + cut, length - cut, hashOutput);
        ASSERT_EQ(out, expected.out) << "length " << length << " cut at " << cut << " hashOutput " << hashOutput;
        ASSERT_EQ(DigestHex(md5.Final()), expected.digest)
            << "length " << length << " cut at " << cut << " hashOutput " << hashOutput;
      }
    }
  }
}

TEST(Rc4WithMd5, AnyStartingPointOfEitherStateInPlaceOrNot) {
  // The cipher's and the hash's positions need not agree: each starts after its own prefix.
  const Bytes data = RandomBytes(5000, 5);
  const Bytes prefix = RandomBytes(200, 6);
  for (bool hashOutput : {true, false}) {
    for (bool inPlace : {false, true}) {
      for (std::size_t cipherStart : {0u, 1u, 62u, 63u, 64u, 100u, 191u, 192u, 193u}) {
        for (std::size_t hashStart : {0u, 1u, 55u, 63u, 64u, 65u, 130u}) {
          Rc4 rc4(CipherKey("key"));
          Md5 md5;
          Bytes skipped(cipherStart);
          rc4.Process(prefix.data(), skipped.data(), cipherStart);
          md5.Update(prefix.data(), hashStart);
          for (std::size_t length : {0u, 1u, 127u, 128u, 129u, 1000u, 5000u}) {
            const Bytes in(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(length));
            const Expected expected = Separately(rc4, md5, in, hashOutput);
            Rc4 rc4Copy = rc4;
            Md5 md5Copy = md5;
            Bytes buffer = in;
            Bytes out(length);
            std::uint8_t* target = inPlace ? buffer.data() : out.data();
            Rc4WithMd5(rc4Copy, md5Copy, buffer.data(), target, length, hashOutput);
            ASSERT_EQ(Bytes(target, target + length), expected.out)
                << cipherStart << " " << hashStart << " " << length << " " << hashOutput << " " << inPlace;
            ASSERT_EQ(DigestHex(md5Copy.Final()), expected.digest)
                << cipherStart << " " << hashStart << " " << length << " " << hashOutput << " " << inPlace;
          }
        }
      }
    }
  }
}

TEST(Rc4WithMd5, ManyCallsOfDifferentSizesMakeOneStream) {
  const Bytes data = RandomBytes(3 << 20, 9);
  for (bool hashOutput : {true, false}) {
    const Expected expected = Separately(Rc4(CipherKey("30516948")), Md5(), data, hashOutput);
    std::mt19937 random(hashOutput ? 1 : 2);
    Rc4 rc4(CipherKey("30516948"));
    Md5 md5;
    Bytes out(data.size());
    for (std::size_t at = 0; at < data.size();) {
      const std::size_t piece = std::min<std::size_t>(data.size() - at, random() % 70000);
      Rc4WithMd5(rc4, md5, data.data() + at, out.data() + at, piece, hashOutput);
      at += piece;
    }
    EXPECT_EQ(out, expected.out);
    EXPECT_EQ(DigestHex(md5.Final()), expected.digest);
  }
}

}  // namespace
}  // namespace qerith
