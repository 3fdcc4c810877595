// The user's own age key and the ring of keys a run opens age files with.
#include <gtest/gtest.h>

#include <string>

#include "age/key_files.h"
#include "app/age_key_ring.h"
#include "app/own_age_key.h"
#include "common/whole_file.h"
#include "support/temp_folder.h"

namespace qerith {
namespace {

using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

// Tests a passphrase-protected age key stored on disk, and a ring that opens a list of key files.
// One crypto library object, built on first use, is shared by the calls that need one. Each test
// creates the key in its own temporary folder, then reads it back, either straight from the file's
// bytes or through the ring, whose passphrases come from a callback that logs each request.
const age::CryptoLibrary& Library() {
  static const age::CryptoLibrary library;
  return library;
}

constexpr int kQuickWorkFactor = 10;  // the files' form is the same at every work factor

// The buffer gets the text's exact size before the append, so the append's result is dropped.
age::SecretText Secret(std::string_view text) {
  age::SecretText secret(text.size());
  static_cast<void>(secret.Append(text));
  return secret;
}

TEST(OwnAgeKeyTest, IsMadeOnceProtectedAndItsRecipientOpensWithIt) {
  TempFolder folder;
  const OwnAgeKey own(Library(), folder / "key.age", folder / "key.txt");
  EXPECT_FALSE(own.Exists());
  ASSERT_TRUE(own.Create("pass phrase", kQuickWorkFactor).ok());
  EXPECT_TRUE(own.Exists());
  const std::string identityFile = ReadFile(folder / "key.age");
  EXPECT_EQ(identityFile.find("AGE-SECRET-KEY-1"), std::string::npos) << "the identity lies in plain text";

  const Bytes bytes(identityFile.begin(), identityFile.end());
  EXPECT_EQ(age::ReadIdentityFile(Library(), bytes, "wrong").problem(), age::Problem::WrongPassphrase);
  auto identities = age::ReadIdentityFile(Library(), bytes, "pass phrase");
  ASSERT_TRUE(identities.ok());
  auto recipient = own.Recipient();
  ASSERT_TRUE(recipient.ok());
  // The reported recipient must belong to the identity inside the protected file, or files
  // encrypted to it could not be opened with that key.
  EXPECT_EQ(identities->front().Recipient(), *recipient);

  // A key once made is never written over: it alone opens its files.
  EXPECT_FALSE(own.Create("another", kQuickWorkFactor).ok());
  EXPECT_EQ(ReadFile(folder / "key.age"), identityFile);
  EXPECT_EQ(own.Recipient()->Encode(), recipient->Encode());
}

TEST(AgeKeyRingTest, AsksEachPassphraseOnceAndKeepsAFailure) {
  TempFolder folder;
  const OwnAgeKey own(Library(), folder / "key.age", folder / "key.txt");
  ASSERT_TRUE(own.Create("right", kQuickWorkFactor).ok());
  const auto plain = age::X25519Identity::Generate(Library());
  WriteFile(folder / "plain.txt", age::IdentityFileText(plain).text());

  struct Case {
    const char* answer;
    bool opens;
  };
  // Each case builds a new ring, so an answer kept from the first cannot satisfy the second.
  for (const Case& c : {Case{"right", true}, Case{"wrong", false}}) {
    SCOPED_TRACE(c.answer);
    std::vector<Text> askedFor;
    AgeKeyRing ring(Library(), {folder / "plain.txt", folder / "key.age"}, [&](const Text& what) {
      askedFor.push_back(what);
      return std::optional<age::SecretText>(Secret(c.answer));
    });
    // Three rounds make six ring calls but may log only two requests, so a failed opening must be
    // remembered as well as a good one.
    for (int n = 0; n < 3; ++n) {
      std::span<const age::X25519Identity> identities;
      const age::Status status = ring.Identities(identities);
      EXPECT_EQ(status.ok(), c.opens);
      if (c.opens) {
        ASSERT_EQ(identities.size(), 2u);
        EXPECT_EQ(identities[0].Recipient(), plain.Recipient());
        EXPECT_EQ(identities[1].Recipient(), *own.Recipient());
      } else {
        // The plain file needs no passphrase, yet one file that stays shut fails the whole call.
        EXPECT_EQ(status.problem(), age::Problem::WrongPassphrase);
      }
      std::string_view passphrase;
      // This succeeds for the wrong answer too: the ring returns what the callback gave.
      ASSERT_TRUE(ring.Passphrase(passphrase).ok());
      EXPECT_EQ(passphrase, c.answer);
    }
    // Once for the protected key file, once for passphrase files.
    EXPECT_EQ(askedFor, (std::vector<Text>{folder / "key.age", Text()}));
  }
}

}  // namespace
}  // namespace qerith
