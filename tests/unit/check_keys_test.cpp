// The keys of salted password checks: what a guess against a stored check must compute (scrypt
// of the password under the check's salt, at the program's cost), and how few keys a job derives
// whatever the checks file holds.
#include <gtest/gtest.h>

#include <string>

#include "age/primitives.h"
#include "common/md5.h"
#include "engine/check_keys.h"

namespace qerith {
namespace {

const Text kDigest = DigestText(Bytes{'d'});
constexpr std::string_view kHead = "the first bytes of the plain content";
constexpr std::uint64_t kLength = 1 << 20;

CheckRecord SaltedWith(std::uint8_t logN, std::uint8_t firstByte) {
  CheckRecord record;
  record.digest = kDigest;
  record.salt.logN = logN;
  record.salt.bytes[0] = firstByte;
  return record;
}

class CheckKeysTest : public ::testing::Test {
 protected:
  age::CryptoLibrary library_;
};

// Whoever holds the checks file and guesses a password must derive scrypt's key under the
// file's salt at no less than the program's cost for each guess: the check is HMAC-MD5 under
// that key, and neither the bare password nor another salt's key gives it.
TEST_F(CheckKeysTest, AGuessCostsOneDerivationAtTheProgramsCost) {
  ASSERT_TRUE(library_.Ready());
  CheckKeys keys(library_);
  const CipherKey password("30516948");
  const std::optional<CheckRecord> check = keys.NewCheck(PasswordChecks(), kDigest, password, kHead, kLength);
  ASSERT_TRUE(check.has_value());
  EXPECT_EQ(check->kind, CheckKind::Salted);
  EXPECT_GE(check->salt.logN, 14);
  EXPECT_EQ(check->digest, kDigest);

  std::string labelled = "qerith/password-check/v1";
  labelled.append(reinterpret_cast<const char*>(check->salt.bytes.data()), check->salt.bytes.size());
  auto derived = age::Scrypt(library_, password.bytes(), age::BytesOf(labelled), check->salt.logN);
  ASSERT_TRUE(derived.ok());
  EXPECT_EQ(ComputeSaltedCheck(*derived, kHead, kLength), check->check);
  EXPECT_NE(ComputePasswordCheck(password, kHead, kLength), check->check);
  CheckRecord otherSalt = *check;
  otherSalt.salt.bytes[0] ^= 1;
  EXPECT_NE(keys.CheckOf(otherSalt, password, kHead, kLength), check->check);

  // The verifier's side computes the same check, and another password's differs.
  EXPECT_EQ(keys.CheckOf(*check, password, kHead, kLength), check->check);
  EXPECT_NE(keys.CheckOf(*check, CipherKey("30516949"), kHead, kLength), check->check);
}

// One salt per checks file: new checks take the salt that the file's checks of this cost have;
// a file without one gets a random salt, another for another program.
TEST_F(CheckKeysTest, NewChecksTakeTheFilesSaltOrARandomOne) {
  const CipherKey password("pw");
  CheckKeys first(library_);
  CheckKeys second(library_);
  const auto a = first.NewCheck(PasswordChecks(), kDigest, password, kHead, kLength);
  const auto b = second.NewCheck(PasswordChecks(), kDigest, password, kHead, kLength);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->salt, b->salt);
  EXPECT_NE(a->check, b->check);

  PasswordChecks inFile;
  inFile.Add(SaltedWith(CheckKeys::kLogN - 1, 5));  // a cheaper cost is never taken for new checks
  inFile.Add(*b);
  const auto c = first.NewCheck(inFile, DigestText(Bytes{'e'}), password, kHead, kLength);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->salt, b->salt);
}

// Each key is derived once for the object's life, and a job derives few keys for other salts:
// a checks file of many salts, or of a huge cost, cannot make a job slow. What has no key is
// taken as no check.
TEST_F(CheckKeysTest, KeysAreDerivedOnceAndFewPerJob) {
  CheckKeys keys(library_);
  const CipherKey password("pw");
  const auto own = keys.NewCheck(PasswordChecks(), kDigest, password, kHead, kLength);
  ASSERT_TRUE(own);
  EXPECT_EQ(keys.Derivations(), 1);
  for (int n = 0; n < 3; ++n) EXPECT_EQ(keys.CheckOf(*own, password, kHead, kLength), own->check);
  EXPECT_EQ(keys.Derivations(), 1);
  // Another password needs its own key.
  EXPECT_TRUE(keys.CheckOf(*own, CipherKey("other"), kHead, kLength).has_value());
  EXPECT_EQ(keys.Derivations(), 2);

  keys.StartJob();
  EXPECT_FALSE(keys.CheckOf(SaltedWith(CheckKeys::kMostLogN + 1, 1), password, kHead, kLength).has_value());
  EXPECT_EQ(keys.Derivations(), 2);
  int computed = 0;
  for (std::uint8_t n = 1; n <= CheckKeys::kDerivationsPerJob + 3; ++n) {
    if (keys.CheckOf(SaltedWith(8, n), password, kHead, kLength)) ++computed;
  }
  EXPECT_EQ(computed, CheckKeys::kDerivationsPerJob);
  // The job's own salt is never refused, nor are unsalted checks.
  EXPECT_EQ(keys.CheckOf(*own, password, kHead, kLength), own->check);
  EXPECT_TRUE(keys.CheckOf(UnsaltedCheck(kDigest, {}), password, kHead, kLength).has_value());
  keys.StartJob();
  EXPECT_TRUE(keys.CheckOf(SaltedWith(8, 100), password, kHead, kLength).has_value());
}

}  // namespace
}  // namespace qerith
