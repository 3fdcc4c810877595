// Every vector of the C2SP age test suite (vectors/, expanded by the build): a success decrypts
// to the payload's hash; each failure fails where the vector says, with the plaintext released
// before it matching the vector's hash. Vectors of the post-quantum recipient type, which this
// program does not implement, must find their identities reported as unsupported.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "age/x25519_keys.h"
#include "age_test_support.h"

namespace qerith::test {
namespace {

namespace fs = std::filesystem;
using age::Problem;

struct Vector {
  std::string name;
  std::string expect;
  std::string payloadHash;
  std::vector<std::string> identities;
  std::vector<std::string> passphrases;
  bool armored = false;
  Bytes file;
};

Vector ParseVector(const fs::path& path) {
  Vector vector;
  vector.name = path.filename().string();
  const Bytes bytes = ReadFileBytes(path.string());
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const std::size_t end = text.find("\n\n");
  std::string_view head = text.substr(0, end + 1);
  while (!head.empty()) {
    const std::size_t line = head.find('\n');
    const std::string_view entry = head.substr(0, line);
    head.remove_prefix(line + 1);
    const std::size_t colon = entry.find(": ");
    const std::string key(entry.substr(0, colon));
    const std::string value(entry.substr(colon + 2));
    if (key == "expect") vector.expect = value;
    if (key == "payload") vector.payloadHash = value;
    if (key == "identity") vector.identities.push_back(value);
    if (key == "passphrase") vector.passphrases.push_back(value);
    if (key == "armored") vector.armored = value == "yes";
  }
  vector.file.assign(bytes.begin() + static_cast<std::ptrdiff_t>(end + 2), bytes.end());
  return vector;
}

std::vector<Vector> AllVectors() {
  std::vector<Vector> vectors;
  for (const auto& entry : fs::directory_iterator(QERITH_AGE_VECTORS)) vectors.push_back(ParseVector(entry.path()));
  std::sort(vectors.begin(), vectors.end(), [](const Vector& a, const Vector& b) { return a.name < b.name; });
  return vectors;
}

// The problems that each kind of failure of the suite may be told as.
const std::map<std::string, std::set<Problem>>& ProblemsOfFailure() {
  static const std::map<std::string, std::set<Problem>> kinds = {
      {"header failure",
       {Problem::NotAgeFile, Problem::UnknownVersion, Problem::DamagedHeader, Problem::TruncatedHeader,
        Problem::WorkFactorTooHigh}},
      {"no match", {Problem::NoMatchingIdentity, Problem::WrongPassphrase}},
      {"HMAC failure", {Problem::HeaderMacMismatch}},
      {"payload failure", {Problem::DamagedPayload, Problem::TruncatedPayload}},
      {"armor failure", {Problem::DamagedArmor}},
  };
  return kinds;
}

// A passphrase per vector: the suite's vectors carry at most one that opens and, where two are
// given, the file must fail before either is tried.
std::optional<std::string_view> PassphraseOf(const Vector& vector) {
  if (vector.passphrases.empty()) return std::nullopt;
  return vector.passphrases.front();
}

class AgeVectorsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { vectors_ = new std::vector<Vector>(AllVectors()); }
  static void TearDownTestSuite() { delete vectors_; }
  static std::vector<Vector>* vectors_;
};
std::vector<Vector>* AgeVectorsTest::vectors_ = nullptr;

TEST_F(AgeVectorsTest, TheWholeSuiteIsThere) {
  EXPECT_EQ(vectors_->size(), 143u);
  std::map<std::string, int> byExpectation;
  for (const Vector& vector : *vectors_) ++byExpectation[vector.expect];
  EXPECT_GT(byExpectation["success"], 20);
  for (const auto& [kind, problems] : ProblemsOfFailure()) EXPECT_GT(byExpectation[kind], 0) << kind;
}

TEST_F(AgeVectorsTest, EveryVectorEndsAsItSays) {
  int unsupported = 0;
  for (const Vector& vector : *vectors_) {
    SCOPED_TRACE(vector.name);
    std::vector<age::X25519Identity> identities;
    bool postQuantum = false;
    for (const std::string& text : vector.identities) {
      age::Expected<age::X25519Identity> identity = age::X25519Identity::Parse(Library(), text);
      if (!identity.ok()) {
        EXPECT_EQ(identity.problem(), Problem::UnsupportedKey) << identity.status().Describe();
        EXPECT_TRUE(text.starts_with("AGE-SECRET-KEY-PQ-1"));
        postQuantum = true;
        continue;
      }
      identities.push_back(identity.value());
    }
    if (postQuantum) {
      ++unsupported;
      continue;
    }
    const age::Keys keys{identities, PassphraseOf(vector)};
    const auto form = vector.armored ? age::AgeReader::Form::Armored : age::AgeReader::Form::Binary;
    // Pieces of an odd size, so that lines, chunks and armor lines break across them.
    const ReadOutcome outcome = ReadAge(vector.file, keys, 4093, form);
    if (vector.expect == "success") {
      EXPECT_TRUE(outcome.status.ok()) << outcome.status.Describe();
      EXPECT_EQ(Sha256Hex(outcome.plain), vector.payloadHash);
      continue;
    }
    ASSERT_TRUE(ProblemsOfFailure().contains(vector.expect)) << vector.expect;
    EXPECT_TRUE(ProblemsOfFailure().at(vector.expect).contains(outcome.status.problem()))
        << vector.expect << " told as " << outcome.status.Describe();
    if (vector.expect == "payload failure") {
      EXPECT_EQ(Sha256Hex(outcome.plain), vector.payloadHash);
    }
  }
  // The post-quantum vectors of the suite; none of another type may be passed over.
  EXPECT_EQ(unsupported, 19);
}

// The reader tells binary from armored files itself, with the same outcome as when told, but
// where text stands before the armor: that is no age file at all.
TEST_F(AgeVectorsTest, DetectingTheFormGivesTheSameOutcome) {
  for (const Vector& vector : *vectors_) {
    SCOPED_TRACE(vector.name);
    std::vector<age::X25519Identity> identities;
    for (const std::string& text : vector.identities) {
      age::Expected<age::X25519Identity> identity = age::X25519Identity::Parse(Library(), text);
      if (identity.ok()) identities.push_back(identity.value());
    }
    if (identities.empty() && vector.passphrases.empty()) continue;
    const age::Keys keys{identities, PassphraseOf(vector)};
    const auto told = vector.armored ? age::AgeReader::Form::Armored : age::AgeReader::Form::Binary;
    const ReadOutcome expected = ReadAge(vector.file, keys, 65536, told);
    const ReadOutcome detected = ReadAge(vector.file, keys, 65536, age::AgeReader::Form::Detect);
    if (vector.name == "armor_garbage_leading") {
      EXPECT_EQ(detected.status.problem(), Problem::NotAgeFile);
      continue;
    }
    EXPECT_EQ(detected.status.problem(), expected.status.problem()) << detected.status.Describe();
    EXPECT_EQ(detected.plain, expected.plain);
  }
}

}  // namespace
}  // namespace qerith::test
