// The password check: HMAC-MD5 as RFC 2202 gives it, over the first 64 KiB of the plain content
// and its length, the stored forms of each kind of check, and the verdicts drawn from the checks
// stored for a digest.
#include <gtest/gtest.h>

#include <map>

#include "common/md5.h"
#include "engine/password_check.h"

namespace qerith {
namespace {

Text Hex(const PasswordCheck& check) { return DigestHex(check); }

TEST(PasswordCheck, HmacMd5MatchesTheRfc2202Vectors) {
  struct Vector {
    std::string key;
    std::string data;
    const char* mac;
  };
  std::string counting;
  for (char c = 1; c <= 25; ++c) counting += c;
  const Vector vectors[] = {
      {std::string(16, '\x0b'), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
      {"Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738"},
      {std::string(16, '\xaa'), std::string(50, '\xdd'), "56be34521d144c88dbb8c733f0e8b3f6"},
      {counting, std::string(50, '\xcd'), "697eaf0aca3a3aea3a75164746ffaa79"},
      {std::string(16, '\x0c'), "Test With Truncation", "56461ef2342edc00f9bab995690efd4c"},
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
       "6f630fad67cda0ee1fb1f562db3aa53e"},
  };
  for (const Vector& v : vectors) EXPECT_EQ(Hex(HmacMd5(v.key, v.data)), v.mac) << v.data;
}

TEST(PasswordCheck, DependsOnThePasswordTheHeadAndTheLengthOnly) {
  const std::string head(kCheckedPlainBytes, 'h');
  const PasswordCheck base = ComputePasswordCheck(CipherKey("30516948"), head, 1 << 20);
  EXPECT_NE(ComputePasswordCheck(CipherKey("30516949"), head, 1 << 20), base);
  EXPECT_NE(ComputePasswordCheck(CipherKey(""), head, 1 << 20), base);
  EXPECT_NE(ComputePasswordCheck(CipherKey("30516948"), head, (1 << 20) + 1), base);
  std::string other = head;
  other[kCheckedPlainBytes - 1] = 'x';
  EXPECT_NE(ComputePasswordCheck(CipherKey("30516948"), other, 1 << 20), base);
  // What lies beyond the checked head plays no part.
  EXPECT_EQ(ComputePasswordCheck(CipherKey("30516948"), head + "more", 1 << 20), base);
}

// What a verifier computes for each stored check: here, the check under the key named by its
// salt's first byte, the unsalted one under "one".
std::optional<PasswordCheck> CheckByTable(const CheckRecord& stored, const std::map<int, PasswordCheck>& computed) {
  const int keyName = stored.kind == CheckKind::Unsalted ? 0 : stored.salt.bytes[0];
  auto found = computed.find(keyName);
  if (found == computed.end()) return std::nullopt;
  return found->second;
}

TEST(PasswordCheck, AnyStoredCheckOfADigestThatCanBeComputedPasses) {
  const Text digest = DigestText(Bytes{'x'});
  const PasswordCheck one = ComputePasswordCheck(CipherKey("one"), "plain", 5);
  const PasswordCheck two = ComputePasswordCheck(CipherKey("two"), "plain", 5);
  const CheckRecord saltedTwo = SaltedCheck(digest, two, CheckSalt{13, {2}});
  const CheckRecord saltedUnknown = SaltedCheck(digest, two, CheckSalt{13, {9}});
  PasswordChecks checks;
  auto verify = [&](const Text& d, std::map<int, PasswordCheck> computed) {
    return checks.Verify(d, [&](const CheckRecord& stored) { return CheckByTable(stored, computed); });
  };
  EXPECT_EQ(verify(digest, {{0, one}}), PasswordChecks::Verdict::NoCheck);
  checks.Add(saltedUnknown);
  // A check whose key cannot be had neither passes nor refuses.
  EXPECT_EQ(verify(digest, {{0, one}, {2, one}}), PasswordChecks::Verdict::NoCheck);
  checks.Add(UnsaltedCheck(digest, one));
  EXPECT_EQ(verify(digest, {{0, one}}), PasswordChecks::Verdict::Match);
  EXPECT_EQ(verify(digest, {{0, two}}), PasswordChecks::Verdict::Mismatch);
  checks.Add(saltedTwo);
  EXPECT_EQ(verify(digest, {{0, two}, {2, two}}), PasswordChecks::Verdict::Match);
  EXPECT_EQ(verify(digest, {{0, two}, {2, one}}), PasswordChecks::Verdict::Mismatch);
  EXPECT_EQ(verify(DigestText(Bytes{'y'}), {{0, one}}), PasswordChecks::Verdict::NoCheck);
  // A mark is no check.
  checks.Add(UncheckedMark(DigestText(Bytes{'y'})));
  EXPECT_TRUE(checks.Unchecked(DigestText(Bytes{'y'})));
  EXPECT_EQ(verify(DigestText(Bytes{'y'}), {{0, one}}), PasswordChecks::Verdict::NoCheck);
}

TEST(PasswordCheck, StoredFormReadsBackAndRefusesOtherText) {
  const CheckRecord salted = SaltedCheck(DigestText(Bytes{'x'}), ComputePasswordCheck(CipherKey("pw"), "plain", 5),
                                         CheckSalt{13, {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 0xFF}});
  const CheckRecord unsalted = UnsaltedCheck(salted.digest, salted.check);
  const CheckRecord mark = UncheckedMark(salted.digest);
  for (const CheckRecord& record : {salted, unsalted, mark}) {
    SCOPED_TRACE(static_cast<char>(record.kind));
    const Text payload = CheckRecordPayload(record);
    EXPECT_EQ(ParseCheckRecordPayload(record.kind, payload), record);
    Text upper = payload;
    upper[0] = 'G';
    for (const Text& bad : {Text(), payload.substr(1), payload + "x", upper}) {
      EXPECT_FALSE(ParseCheckRecordPayload(record.kind, bad).has_value());
    }
  }
  // Each kind has a length of its own, so a record read as another kind is refused.
  EXPECT_FALSE(ParseCheckRecordPayload(CheckKind::Unsalted, CheckRecordPayload(salted)).has_value());
  EXPECT_FALSE(ParseCheckRecordPayload(CheckKind::Salted, CheckRecordPayload(unsalted)).has_value());
}

}  // namespace
}  // namespace qerith
