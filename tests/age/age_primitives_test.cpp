// The primitives against their standards' own test vectors, and the encodings' strict rules.
#include <gtest/gtest.h>

#include <set>

#include "age/base64.h"
#include "age/bech32.h"
#include "age/primitives.h"
#include "age/x25519_keys.h"
#include "age_test_support.h"

namespace qerith::test {
namespace {

using age::Problem;

// Needs exactly 64 digits: the copy takes its length from the decoded bytes and does not compare
// it with the point's.
age::X25519Point PointFromHex(std::string_view hex) {
  age::X25519Point point;
  const Bytes bytes = FromHex(hex);
  std::copy(bytes.begin(), bytes.end(), point.begin());
  return point;
}

age::X25519Scalar ScalarFromHex(std::string_view hex) {
  const Bytes bytes = FromHex(hex);
  return age::X25519Scalar(std::span<const std::uint8_t, 32>(bytes.data(), 32));
}

TEST(AgePrimitivesTest, X25519KeepsRfc7748) {
  // Section 5.2: the second input's point has its top bit set, which X25519 ignores.
  struct Case {
    const char* scalar;
    const char* point;
    const char* result;
  };
  const Case cases[] = {
      {"a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
       "e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c",
       "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552"},
      {"4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d",
       "e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493",
       "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957"},
  };
  // The scalars are given raw, so the vectors also demand that X25519 fixes their bits itself: the
  // first begins with a5 and ends with c4, which must count as a0 and 44.
  for (const Case& c : cases) {
    const age::X25519Point point = PointFromHex(c.point);
    age::Expected<age::X25519Point> result = age::X25519(Library(), ScalarFromHex(c.scalar), &point);
    ASSERT_TRUE(result.ok()) << result.status().Describe();
    EXPECT_EQ(Hex(result.value()), c.result);
  }
  // Section 6.1: Alice's public key from her private key.
  EXPECT_EQ(Hex(age::X25519Base(Library(),
                                ScalarFromHex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a"))),
            "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
}

TEST(AgePrimitivesTest, HkdfKeepsRfc5869) {
  // The standard's outputs are longer than the 32 bytes compared here. HKDF makes its output in
  // SHA-256 blocks of 32 bytes, so the first block is the same whatever length is asked for.
  const Bytes ikm(22, 0x0b);
  // Test case 1 (salt and info), and 3 (neither), the first 32 bytes of their output.
  age::Expected<age::Key256> withSalt = age::HkdfSha256(Library(), ikm, FromHex("000102030405060708090a0b0c"),
                                                        "\xf0\xf1\xf2\xf3\xf4\xf5\xf6\xf7\xf8\xf9");
  ASSERT_TRUE(withSalt.ok());
  EXPECT_EQ(Hex(withSalt->span()), "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf");
  age::Expected<age::Key256> bare = age::HkdfSha256(Library(), ikm, {}, "");
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ(Hex(bare->span()), "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d");
}

TEST(AgePrimitivesTest, ScryptKeepsRfc7914) {
  // Section 12, the third vector (N = 2^14, r = 8, p = 1), its first 32 bytes.
  age::Expected<age::Key256> key = age::Scrypt(Library(), "pleaseletmein", age::BytesOf("SodiumChloride"), 14);
  // The last argument is the exponent, 14 for N = 16384; r and p are not passed. The vector is 64
  // bytes long, but scrypt's final step yields 32-byte blocks, so its first half can be checked
  // alone.
  ASSERT_TRUE(key.ok()) << key.status().Describe();
  EXPECT_EQ(Hex(key->span()), "7023bdcb3afd7348461c06cd81fd38ebfda8fbba904f8e3ea9b543f6545da1f2");
}

TEST(AgePrimitivesTest, ChaCha20Poly1305OpensOnlyWhatItSealed) {
  age::Key256 key;
  age::FillRandom(Library(), key.span());
  age::Expected<age::ChaCha20Poly1305> aead = age::ChaCha20Poly1305::Make(Library(), key);
  ASSERT_TRUE(aead.ok());
  // Eighteen bytes, so the text ends in the middle of a 16-byte block; sealed, it takes 34.
  const Bytes plain = FromHex("00112233445566778899aabbccddeeff0123");
  const age::ChaCha20Poly1305::Nonce nonce{1, 2, 3};
  Bytes sealed(plain.size() + 16);
  ASSERT_TRUE(aead->Seal(nonce, plain, sealed).ok());
  Bytes opened(plain.size());
  ASSERT_TRUE(aead->Open(nonce, sealed, opened));
  EXPECT_EQ(opened, plain);
  // In place, both ways.
  Bytes inPlace = plain;
  // Grown before any span is taken, since resizing may move the buffer. Input and output then
  // begin at the same address, with room behind the text for the tag.
  inPlace.resize(plain.size() + 16);
  ASSERT_TRUE(aead->Seal(nonce, std::span(inPlace).first(plain.size()), inPlace).ok());
  // The same key, nonce and text must give the same bytes, whether sealed in place or into another
  // buffer.
  EXPECT_EQ(inPlace, sealed);
  ASSERT_TRUE(aead->Open(nonce, inPlace, std::span(inPlace).first(plain.size())));
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), inPlace.begin()));
  // Any changed byte, or another nonce: refused, and nothing of the text is left in the output.
  for (std::size_t n = 0; n < sealed.size(); ++n) {
    Bytes damaged = sealed;
    damaged[n] ^= 0x01;
    EXPECT_FALSE(aead->Open(nonce, damaged, opened)) << n;
    // In the first round `opened` still holds the text from the successful Open above, so zeros
    // here mean that the failed call cleared it.
    EXPECT_EQ(opened, Bytes(plain.size(), 0));
  }
  EXPECT_FALSE(aead->Open(age::ChaCha20Poly1305::Nonce{1, 2, 4}, sealed, opened));
}

// On Linux the bytes come from the kernel's generator, which keeps libgcrypt's hashes and ciphers
// from stirring its own pool each time they are opened; the Windows builds keep libgcrypt's own.
TEST(AgePrimitivesTest, RandomBytesComeFromTheExpectedGenerator) {
  // Library() sets the library up on its first call, so this must come before the question below,
  // which would otherwise be put to libgcrypt before its generator was chosen.
  ASSERT_TRUE(Library().Ready());
  int type = 0;
  ASSERT_EQ(gcry_control(GCRYCTL_GET_CURRENT_RNG_TYPE, &type), 0u);
#ifdef _WIN32
  EXPECT_EQ(type, GCRY_RNG_TYPE_STANDARD);
#else
  EXPECT_EQ(type, GCRY_RNG_TYPE_SYSTEM);
#endif
}

TEST(AgePrimitivesTest, RandomBytesDiffer) {
  // A set drops duplicates, so 18 entries at the end mean that no two results were equal, within
  // one use or between the three. Each use gets six turns.
  std::set<Bytes> seen;
  const age::RandomUse uses[] = {age::RandomUse::Public, age::RandomUse::Session, age::RandomUse::LongTerm};
  for (int n = 0; n < 18; ++n) {
    Bytes bytes(32);
    age::FillRandom(Library(), bytes, uses[n % 3]);
    EXPECT_NE(bytes, Bytes(32, 0));
    seen.insert(bytes);
  }
  EXPECT_EQ(seen.size(), 18u);
}

TEST(AgeBase64Test, DecodesOnlyCanonicalEncodings) {
  struct Case {
    const char* text;
    bool padded;
    // No value means that the text must be refused; otherwise these are the decoded bytes.
    std::optional<const char*> hex;
  };
  // In "AB" the two characters carry 12 bits, 000000 000001: eight are data and the four left over
  // are 0001. Only zeros are accepted there, or several texts would decode to the same byte. "/+8"
  // has the values 63, 62 and 60, which give ff, ef and two zero bits.
  const Case cases[] = {
      {"", false, ""},
      {"AA", false, "00"},
      {"AAA", false, "0000"},
      {"AAAA", false, "000000"},
      {"/+8", false, "ffef"},
      {"AB", false, std::nullopt},    // bits beyond the data
      {"AAB", false, std::nullopt},   // likewise
      {"A", false, std::nullopt},     // no encoding ends so
      {"AA==", false, std::nullopt},  // padding where there is none
      {"A A", false, std::nullopt},
      {"A-_", false, std::nullopt},  // the URL alphabet
      {"AA==", true, "00"},
      {"AAA=", true, "0000"},
      {"AAAA", true, "000000"},
      {"AB==", true, std::nullopt},
      {"AA", true, std::nullopt},  // missing padding
      {"A===", true, std::nullopt},
      {"AA=A", true, std::nullopt},
      {"=AAA", true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + (c.padded ? " (padded)" : ""));
    Bytes decoded;
    bool ok = false;
    // The two decoders report differently, one by a bool and an output parameter, the other by an
    // optional; both are brought to `ok` and `decoded` so that one set of checks serves.
    if (c.padded) {
      ok = age::DecodeBase64Padded(c.text, decoded);
    } else if (std::optional<Bytes> bytes = age::DecodeBase64Unpadded(c.text)) {
      ok = true;
      decoded = *bytes;
    }
    EXPECT_EQ(ok, c.hex.has_value());
    if (ok && c.hex) {
      EXPECT_EQ(Hex(decoded), *c.hex);
    }
  }
}

TEST(AgeBase64Test, EncodesWhatItDecodes) {
  Bytes bytes;
  // The byte is added at the end of each round, so round `size` tests exactly that many bytes.
  // Lengths 0 to 69 meet each remainder by three, and so each form of ending, many times.
  for (int size = 0; size < 70; ++size) {
    EXPECT_EQ(age::DecodeBase64Unpadded(age::EncodeBase64Unpadded(bytes)), bytes);
    Bytes padded;
    EXPECT_TRUE(age::DecodeBase64Padded(age::EncodeBase64Padded(bytes), padded));
    EXPECT_EQ(padded, bytes);
    bytes.push_back(static_cast<std::uint8_t>(size * 37 + 11));
  }
  // A round trip would also pass if both directions shared a wrong alphabet; these fixed texts
  // rule that out.
  EXPECT_EQ(age::EncodeBase64Unpadded(age::BytesOf("age")), "YWdl");
  EXPECT_EQ(age::EncodeBase64Unpadded(age::BytesOf("ag")), "YWc");
  EXPECT_EQ(age::EncodeBase64Padded(age::BytesOf("a")), "YQ==");
}

TEST(AgeBech32Test, KeepsBip173) {
  // All capitals and all small letters are both valid; a mixture is not, as "a12UEL5L" in the next
  // list shows.
  for (const char* valid : {"A12UEL5L", "a12uel5l", "abcdef1qpzry9x8gf2tvdw0s3jn54khce6mua7lmqqqxw", "?1ezyfcl"}) {
    EXPECT_TRUE(age::DecodeBech32(valid).has_value()) << valid;
  }
  // Among the faults are a missing separator, nothing before it, a character outside the alphabet,
  // a checksum that is too short, and one that is wrong: "a12uel5m" differs from a valid text only
  // in its last letter.
  for (const char* invalid : {"pzry9x0s0muk", "1pzry9x0s0muk", "x1b4n0q5v", "li1dgmt3", "A1G7SGD8", "10a06t8",
                              "1qzzfhee", "a12UEL5L", "a12uel5m", "a1 uel5l"}) {
    EXPECT_FALSE(age::DecodeBech32(invalid).has_value()) << invalid;
  }
  std::optional<age::Bech32Parts> parts = age::DecodeBech32("abcdef1qpzry9x8gf2tvdw0s3jn54khce6mua7lmqqqxw");
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->prefix, "abcdef");
  // Between the separator and the six checksum characters stand all 32 characters of the alphabet
  // in order, with the values 0 to 31. At five bits each they make 160 bits, or 20 bytes, and the
  // first four, 00000 00001 00010 00011, give 00 44 3.
  EXPECT_EQ(Hex(parts->data), "00443214c74254b635cf84653a56d7c675be77df");
}

// The example keys that age's own documentation gives: the identity's recipient, both encodings.
TEST(AgeBech32Test, ReadsAndWritesAgesExampleKeys) {
  const char* identityText = "AGE-SECRET-KEY-1GFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPQ4EGAEX";
  const char* recipientText = "age1zvkyg2lqzraa2lnjvqej32nkuu0ues2s82hzrye869xeexvn73equnujwj";
  age::Expected<age::X25519Identity> identity = age::X25519Identity::Parse(Library(), identityText);
  ASSERT_TRUE(identity.ok()) << identity.status().Describe();
  EXPECT_EQ(identity->Encode().text(), identityText);
  // The recipient is computed from the secret key, so this checks the curve arithmetic as well as
  // the encoding.
  EXPECT_EQ(identity->Recipient().Encode(), recipientText);
  age::Expected<age::X25519Recipient> recipient = age::X25519Recipient::Parse(recipientText);
  ASSERT_TRUE(recipient.ok());
  EXPECT_EQ(recipient.value(), identity->Recipient());
}

TEST(AgeBech32Test, TellsKeysItCannotUseFromTextThatIsNoKey) {
  struct Case {
    const char* text;
    // The same text is read by both parsers, and each column is what that parser must answer. A
    // kind of key that one of them knows but cannot use may be mere nonsense to the other.
    Problem recipient;
    Problem identity;
  };
  // The first row is the example recipient above with its last letter changed, so its checksum
  // fails. The second is well formed but too short for a key. The post-quantum identity is
  // unsupported only to the identity parser, the ssh key only to the recipient parser.
  const Case cases[] = {
      {"age1zvkyg2lqzraa2lnjvqej32nkuu0ues2s82hzrye869xeexvn73equnujwk", Problem::InvalidKey, Problem::InvalidKey},
      {"age1qypqxpqpqgpsgqgzqvzqzqsrqsqsyqcyycrtz7", Problem::InvalidKey, Problem::InvalidKey},  // 20 bytes
      {"AGE-SECRET-KEY-PQ-1HZLGZUPT4ETPKDEV8HSGFDCYZ4E522W0A7PU2LHT8EH9W6YLNC3SW78XKG", Problem::InvalidKey,
       Problem::UnsupportedKey},
      {"ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIEnIeqjrb2g8Pa0XEd1m1/9nUw4vbP4vEr7dRxmxplU9", Problem::UnsupportedKey,
       Problem::InvalidKey},
      {"", Problem::InvalidKey, Problem::InvalidKey},
      {"hello", Problem::InvalidKey, Problem::InvalidKey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(age::X25519Recipient::Parse(c.text).problem(), c.recipient);
    EXPECT_EQ(age::X25519Identity::Parse(Library(), c.text).problem(), c.identity);
  }
}

TEST(AgeBech32Test, TellsPostQuantumRecipientsAsUnsupported) {
  // A recipient's human-readable part with a "1" in it is another type's.
  age::SecretText text(200);
  // Bech32 separates at the last "1", so the prefix here is "age1pq" and not "age". The checksum
  // is valid, and 40 bytes are no X25519 key either; the answer must still be that the type is
  // unsupported, not that the key is invalid.
  ASSERT_TRUE(age::EncodeBech32("age1pq", Bytes(40, 7), false, text));
  EXPECT_EQ(age::X25519Recipient::Parse(text.view()).problem(), Problem::UnsupportedKey);
}

}  // namespace
}  // namespace qerith::test
