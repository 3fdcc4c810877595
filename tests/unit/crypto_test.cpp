// Known answers for MD5 and RC4, and pieces fed one by one giving what one piece gives.
#include <gtest/gtest.h>

#include <random>

#include "common/md5.h"
#include "engine/rc4.h"

namespace qerith {
namespace {

// Checks the MD5 and RC4 code first against fixed answers, then against itself with the input cut
// into pieces. Hex and FromString turn bytes and text into each other, so that expected values can
// stand as readable strings. The one-call functions DigestText and Rc4Transform serve as the
// reference for Md5 and Rc4 objects fed step by step, which must carry their state correctly from
// one call to the next.
std::string Hex(const Bytes& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

Bytes FromString(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(Md5, Rfc1321Suite) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [input, digest] : cases) EXPECT_EQ(DigestText(FromString(input)), digest) << input;
}

// Padding adds one byte and an 8-byte length: 55 bytes fill one 64-byte block exactly, 56 need a
// second, and 119 and 120 do the same one block later.
TEST(Md5, AnySplitOfTheInputGivesTheSameDigest) {
  std::mt19937 random(7);
  Bytes data(1000);
  for (auto& b : data) b = static_cast<std::uint8_t>(random());
  // Lengths around the 56- and 64-byte padding boundaries matter most.
  for (std::size_t length : {0u, 1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u}) {
    const Text whole = DigestText(data.data(), length);
    // Cuts at 0 and, with a step of 1, at the full length make one of the two updates empty, which
    // must change nothing. For 1000 bytes the step of 37 gives 28 cuts, the last at 999.
    for (std::size_t cut = 0; cut <= length; cut += (length < 130 ? 1 : 37)) {
      Md5 md5;
      md5.Update(data.data(), cut);
      md5.Update(data.data() + cut, length - cut);
      ASSERT_EQ(DigestHex(md5.Final()), whole) << length << " cut at " << cut;
    }
    Md5 bytewise;
    for (std::size_t n = 0; n < length; ++n) bytewise.Update(data.data() + n, 1);
    EXPECT_EQ(DigestHex(bytewise.Final()), whole) << length;
  }
}

TEST(Rc4, KnownKeystreams) {
  struct Case {
    Bytes key;
    std::size_t offset;
    std::string keystream;
  };
  Bytes key40{1, 2, 3, 4, 5};
  Bytes key256;
  for (int n = 1; n <= 32; ++n) key256.push_back(static_cast<std::uint8_t>(n));
  const Case cases[] = {
      {key40, 0, "b2396305f03dc027ccc3524a0a1118a8"},     {key40, 16, "6982944f18fc82d589c403a47a0d0919"},
      {key40, 240, "28cb1132c96ce286421dcaadb8b69eae"},   {key40, 256, "1cfcf62b03eddb641d77dfcf7f8d8c93"},
      {key40, 4096, "ff25b58995996707e51fbdf08b34d875"},  {key256, 0, "eaa6bd25880bf93d3f5d1e4ca2611d91"},
      {key256, 1520, "40f250b26d1f096a4afd4c340a588815"}, {key256, 4096, "f3e4c0a2e02d1d01f7f0a74618af2b48"},
  };
  for (const Case& c : cases) {
    // Enciphering zeros yields the keystream itself. For offset 4096, 4112 zeros go in and only
    // the last 16 bytes are compared.
    Bytes zeros(c.offset + 16, 0);
    Bytes stream = Rc4Transform(zeros, CipherKey(Text(c.key.begin(), c.key.end())));
    EXPECT_EQ(Hex(Bytes(stream.begin() + static_cast<std::ptrdiff_t>(c.offset), stream.end())), c.keystream)
        << "offset " << c.offset;
  }
}

TEST(Rc4, TextKeysAndTheEmptyKey) {
  EXPECT_EQ(Hex(Rc4Transform(FromString("Plaintext"), CipherKey("Key"))), "bbf316e8d940af0ad3");
  EXPECT_EQ(Hex(Rc4Transform(FromString("Attack at dawn"), CipherKey("Secret"))), "4543cb48deea40ac797757fb1333");
  // An empty key leaves the permutation as the identity: the keystream starts 02 05 07 0D.
  EXPECT_EQ(Hex(Rc4Transform(Bytes(4, 0), CipherKey(""))), "0205070d");
  // The keystream bytes 02 05 07 applied to 61 62 63 give 63 67 64. A key of zero bytes would not
  // do the same, because its schedule still shuffles the permutation.
  EXPECT_EQ(Hex(Rc4Transform(FromString("abc"), CipherKey(""))), "636764");
  EXPECT_TRUE(Rc4Transform(Bytes(), CipherKey("30516948")).empty());
}

TEST(Rc4, OnlyTheFirst256KeyBytesCount) {
  Text key(256, 'k');
  Bytes data(2000, 0x55);
  EXPECT_EQ(Rc4Transform(data, CipherKey(key)), Rc4Transform(data, CipherKey(key + "anything after")));
  // The 256th byte must still count: a key cut off at 255 bytes would pass the check above but
  // make these two equal.
  EXPECT_NE(Rc4Transform(data, CipherKey(key)), Rc4Transform(data, CipherKey(Text(255, 'k') + "x")));
}

TEST(Rc4, DecipheringUndoesEnciphering) {
  Bytes data(5000);
  // The factor 7 is odd, so the data runs through all 256 byte values before it repeats.
  for (std::size_t n = 0; n < data.size(); ++n) data[n] = static_cast<std::uint8_t>(n * 7);
  EXPECT_EQ(Rc4Transform(Rc4Transform(data, CipherKey("30516948")), CipherKey("30516948")), data);
}

TEST(Rc4, PiecesGiveTheSameStreamAsOneCall) {
  std::mt19937 random(11);
  Bytes data(3000);
  for (auto& b : data) b = static_cast<std::uint8_t>(random());
  const Bytes whole = Rc4Transform(data, CipherKey("key"));
  for (std::size_t piece : {1u, 2u, 3u, 7u, 16u, 255u, 256u, 257u, 1024u}) {
    Rc4 rc4(CipherKey("key"));
    Bytes out(data.size());
    for (std::size_t at = 0; at < data.size(); at += piece) {
      // The last piece may be short: pieces of 257 leave 173 bytes after eleven full ones. Without
      // the limit, Process would run past both buffers.
      std::size_t n = std::min(piece, data.size() - at);
      rc4.Process(data.data() + at, out.data() + at, n);
    }
    EXPECT_EQ(out, whole) << "pieces of " << piece;
  }
}

}  // namespace
}  // namespace qerith
