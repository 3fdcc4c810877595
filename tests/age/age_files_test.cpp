// Whole files: several recipients, the sealed name, passphrase files, the header's MAC over our
// stanza, armor, the header's limits, and the key files.
#include <gtest/gtest.h>

#include "age/age_writer.h"
#include "age/armor.h"
#include "age/key_files.h"
#include "age/name_stanza.h"
#include "age_test_support.h"

namespace qerith::test {
namespace {

using age::Problem;

// A work factor that keeps the tests quick; files of the program use age's default.
constexpr int kQuickWorkFactor = 10;

// Takes a writer through its whole order: the opening bytes from Start, the plaintext through
// Push, then Finish, all gathered in one buffer. A writer that could not be made is reported here
// with its own description, so callers can pass the factory's result straight in. The checks are
// EXPECT because ASSERT cannot be used in a function that returns a value.
Bytes Seal(age::Expected<age::AgeWriter> writer, std::string_view plain) {
  EXPECT_TRUE(writer.ok()) << writer.status().Describe();
  Bytes file(writer->Start().begin(), writer->Start().end());
  EXPECT_TRUE(writer->Push(age::BytesOf(plain), file).ok());
  EXPECT_TRUE(writer->Finish(file).ok());
  return file;
}

Bytes ForRecipients(const std::vector<age::X25519Recipient>& recipients, std::optional<Utf8View> name,
                    std::string_view plain = "hello") {
  return Seal(age::AgeWriter::ForRecipients(Library(), recipients, name), plain);
}

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Seals one file to three recipients and opens it with each identity alone, so a match must be
// found wherever that recipient's stanza stands in the header.
TEST(AgeFilesTest, EachRecipientOpensAndNoStrangerDoes) {
  std::vector<age::X25519Identity> identities;
  std::vector<age::X25519Recipient> recipients;
  for (int n = 0; n < 3; ++n) {
    identities.push_back(age::X25519Identity::Generate(Library()));
    recipients.push_back(identities.back().Recipient());
  }
  const Bytes file = ForRecipients(recipients, std::nullopt);
  for (const age::X25519Identity& identity : identities) {
    const ReadOutcome outcome = ReadAge(file, age::Keys{{&identity, 1}, std::nullopt});
    EXPECT_TRUE(outcome.status.ok()) << outcome.status.Describe();
    EXPECT_EQ(Text(outcome.plain), "hello");
  }
  const age::X25519Identity stranger = age::X25519Identity::Generate(Library());
  // A stranger's key, no key at all and a passphrase alone end in the same problem. The passphrase
  // is not reported as wrong, since this file was sealed to recipients and has nothing for a
  // passphrase to open.
  EXPECT_EQ(ReadAge(file, age::Keys{{&stranger, 1}, std::nullopt}).status.problem(), Problem::NoMatchingIdentity);
  EXPECT_EQ(ReadAge(file, age::Keys{}).status.problem(), Problem::NoMatchingIdentity);
  EXPECT_EQ(ReadAge(file, age::Keys{{}, "a passphrase"}).status.problem(), Problem::NoMatchingIdentity);
}

// Wrappings made ahead, as a writer of many files has them made on another thread.
TEST(AgeFilesTest, WrappingsMadeAheadOpenAndServeOnlyTheirRecipient) {
  const age::X25519Identity first = age::X25519Identity::Generate(Library());
  const age::X25519Identity second = age::X25519Identity::Generate(Library());
  const std::vector<age::X25519Recipient> recipients{first.Recipient(), second.Recipient()};
  // Makes a wrapping for the recipient of the given identity and hands it over by move, because
  // moving is what passes on the right to use it.
  auto prepared = [&](const age::X25519Identity& identity) {
    age::Expected<age::X25519Wrapping> wrapping = identity.Recipient().PrepareWrapping(Library());
    EXPECT_TRUE(wrapping.ok());
    return std::move(wrapping.value());
  };
  // Wrappings pair with recipients by position, so these are pushed in the order of the recipients
  // list.
  std::vector<age::X25519Wrapping> wrappings;
  wrappings.push_back(prepared(first));
  wrappings.push_back(prepared(second));
  const Bytes file =
      Seal(age::AgeWriter::ForRecipients(Library(), recipients, std::nullopt, std::move(wrappings)), "hi");
  for (const age::X25519Identity& identity : {first, second}) {
    const ReadOutcome outcome = ReadAge(file, age::Keys{{&identity, 1}, std::nullopt});
    EXPECT_TRUE(outcome.status.ok()) << outcome.status.Describe();
    EXPECT_EQ(Text(outcome.plain), "hi");
  }

  // The same pairing reversed: each wrapping now stands at the other's recipient. The writer is
  // refused when it is made, so no file comes out that its recipients could not open.
  std::vector<age::X25519Wrapping> swapped;
  swapped.push_back(prepared(second));
  swapped.push_back(prepared(first));
  const auto refused = age::AgeWriter::ForRecipients(Library(), recipients, std::nullopt, std::move(swapped));
  EXPECT_EQ(refused.problem(), Problem::InvalidKey);

  // One wrapping seals one file key: what it was moved from is spent, and refused.
  age::X25519Wrapping once = prepared(first);
  age::X25519Wrapping moved = std::move(once);
  EXPECT_TRUE(once.Spent());  // NOLINT(bugprone-use-after-move): what a move leaves is the point
  EXPECT_FALSE(moved.Spent());
  age::FileKey fileKey;
  // This first use succeeds and spends the wrapping, which is why the last call below is refused
  // just like the one on the moved-from object.
  EXPECT_TRUE(first.Recipient().Wrap(Library(), fileKey, std::move(moved)).ok());
  EXPECT_EQ(first.Recipient().Wrap(Library(), fileKey, std::move(once)).problem(), Problem::InvalidKey);
  EXPECT_EQ(first.Recipient().Wrap(Library(), fileKey, std::move(moved)).problem(), Problem::InvalidKey);
}

TEST(AgeFilesTest, TheSealedNameComesBackAndOnlyAsAPlainName) {
  const age::X25519Identity identity = age::X25519Identity::Generate(Library());
  const age::Keys keys{{&identity, 1}, std::nullopt};
  // The last name is 74 bytes long. A stanza's body is base64 in lines of 64 columns, 48 bytes
  // each, so that name cannot fit on one line and tests a body of several lines.
  for (Utf8View name : {Utf8View(u8"a.txt"), Utf8View(u8"报告 2024.docx"), Utf8View(u8"x"),
                        Utf8View(u8"no extension at all, and rather longer than sixty-four bytes of UTF-8 text")}) {
    const ReadOutcome outcome = ReadAge(ForRecipients({identity.Recipient()}, name), keys);
    ASSERT_TRUE(outcome.status.ok()) << outcome.status.Describe();
    EXPECT_EQ(outcome.sealedName, Utf8(name));
  }
  // A file sealed without a name reports no value, which is distinct from an empty name.
  EXPECT_EQ(ReadAge(ForRecipients({identity.Recipient()}, std::nullopt), keys).sealedName, std::nullopt);
  const Utf8 tooLong(age::kMaxSealedName + 1, u8'a');
  // Refused are the empty name, the two dot folders, both kinds of separator, an embedded NUL and
  // a name one unit over the limit. The NUL case passes its length, 3, because a view made from
  // the bare literal would stop at the NUL and be the valid name "a".
  for (Utf8View bad : {Utf8View(u8""), Utf8View(u8"."), Utf8View(u8".."), Utf8View(u8"a/b"), Utf8View(u8"a\\b"),
                       Utf8View(u8"a\0b", 3), Utf8View(tooLong)}) {
    const age::X25519Recipient recipient = identity.Recipient();
    // The name is checked when the writer is made, before there is any output to discard.
    EXPECT_EQ(age::AgeWriter::ForRecipients(Library(), {&recipient, 1}, bad).problem(), Problem::InvalidName);
  }
}

// Our stanza stands in the header like any other: changing it, or dropping it, breaks the MAC.
TEST(AgeFilesTest, TheHeaderMacCoversTheNameStanza) {
  const age::X25519Identity identity = age::X25519Identity::Generate(Library());
  const Bytes file = ForRecipients({identity.Recipient()}, u8"secret plans.txt");
  std::string text = Text(file);
  const std::size_t stanza = text.find("-> qerith/name\n");
  ASSERT_NE(stanza, std::string::npos);
  const std::size_t body = stanza + std::string("-> qerith/name\n").size();
  const age::Keys keys{{&identity, 1}, std::nullopt};

  std::string changed = text;
  // Swaps the first character of the body for another letter of the base64 alphabet, so the header
  // still parses and it is left to the MAC to notice the change.
  changed[body] = changed[body] == 'A' ? 'B' : 'A';
  // The recipient's own stanza is untouched, so the identity still matches; the failure comes from
  // the MAC and not from a missing key.
  EXPECT_EQ(ReadAge(age::BytesOf(changed), keys).status.problem(), Problem::HeaderMacMismatch);

  // The stanza ends where the next one or the MAC line begins.
  const std::size_t next = std::min(text.find("\n-> ", body), text.find("\n---", body)) + 1;
  std::string dropped = text;
  // The position found lies one past the line feed, so the erased range takes the stanza's final
  // line end with it and the next line starts cleanly. A search that finds nothing gives npos, the
  // largest value, and std::min then picks the other.
  dropped.erase(stanza, next - stanza);
  EXPECT_EQ(ReadAge(age::BytesOf(dropped), keys).status.problem(), Problem::HeaderMacMismatch);
}

// Drives the reader step by step, not through ReadAge, because several calls to Unlock must meet
// the same reader.
TEST(AgeFilesTest, PassphraseFilesAskOpenAndCarryNoName) {
  const Bytes file =
      Seal(age::AgeWriter::ForPassphrase(Library(), "correct horse", kQuickWorkFactor), "under a passphrase");
  EXPECT_NE(Text(file).find("-> scrypt "), std::string::npos);

  age::AgeReader reader;
  Bytes plain;
  // The whole file goes in before any key is given; the payload waits in the reader until Unlock
  // succeeds.
  ASSERT_TRUE(reader.Push(file, plain).ok());
  ASSERT_TRUE(reader.HeaderComplete());
  EXPECT_TRUE(reader.NeedsPassphrase());
  EXPECT_EQ(reader.Unlock(Library(), age::Keys{}).problem(), Problem::PassphraseRequired);
  EXPECT_EQ(reader.Unlock(Library(), age::Keys{{}, "wrong horse"}).problem(), Problem::WrongPassphrase);
  // The last member of Keys caps the work factor accepted. The file was sealed with 10 and the cap
  // is 9, so even the right passphrase is refused.
  EXPECT_EQ(reader.Unlock(Library(), age::Keys{{}, "correct horse", kQuickWorkFactor - 1}).problem(),
            Problem::WorkFactorTooHigh);
  // A wrong try leaves the reader as it was.
  ASSERT_TRUE(reader.Unlock(Library(), age::Keys{{}, "correct horse"}).ok());
  // The end of input is announced before Finish, which delivers the rest of the plaintext.
  ASSERT_TRUE(reader.EndInput().ok());
  ASSERT_TRUE(reader.Finish(plain).ok());
  EXPECT_EQ(Text(plain), "under a passphrase");
  EXPECT_EQ(reader.SealedName(), std::nullopt);

  // An empty passphrase and a work factor one above the maximum are both refused when the writer
  // is made.
  EXPECT_EQ(age::AgeWriter::ForPassphrase(Library(), "").problem(), Problem::InvalidKey);
  EXPECT_EQ(age::AgeWriter::ForPassphrase(Library(), "x", age::kMaxWorkFactor + 1).problem(), Problem::InvalidKey);
}

TEST(AgeFilesTest, ArmoredFilesOpenWithEitherLineEnd) {
  const age::X25519Identity identity = age::X25519Identity::Generate(Library());
  const age::Keys keys{{&identity, 1}, std::nullopt};
  // The sizes cover an empty payload, one short chunk, and more than one: age cuts the payload
  // into chunks of 65536 bytes, so 70000 leaves 4464 for a second.
  for (std::size_t size : {std::size_t{0}, std::size_t{100}, std::size_t{70000}}) {
    const std::string plain(size, 'q');
    const std::string armored = age::EncodeArmor(ForRecipients({identity.Recipient()}, u8"n", plain));
    std::string crlf;
    for (char c : armored) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // The armor must open as written, with blank space before and after it, and with each LF
    // turned into CR LF.
    for (const std::string& text : {armored, "\n  " + armored + " \n", crlf}) {
      const ReadOutcome outcome = ReadAge(age::BytesOf(text), keys, 1000);
      EXPECT_TRUE(outcome.status.ok()) << outcome.status.Describe();
      EXPECT_EQ(Text(outcome.plain), plain);
      EXPECT_EQ(outcome.sealedName, Utf8(u8"n"));
    }
  }
}

TEST(AgeFilesTest, TheHeaderReaderStopsEarly) {
  // A file that is not an age file is known by its first bytes.
  age::HeaderReader notAge;
  std::size_t taken = 0;
  // The bytes given are the start of a zip file and contain no line end, so the refusal cannot
  // wait for a complete first line.
  EXPECT_EQ(notAge.Take(age::BytesOf("PK\x03\x04 a zip archive"), taken).problem(), Problem::NotAgeFile);
  // A header that never ends is refused at its limit, not read to the end.
  age::HeaderReader endless;
  EXPECT_TRUE(endless.Take(age::BytesOf("age-encryption.org/v1\n-> a\n"), taken).ok());
  const std::string line(64, 'A');
  age::Status status;
  std::size_t fed = 0;
  // The second condition ends the loop even if the limit were not enforced; the checks after it
  // then fail and the test does not hang.
  while (status.ok() && fed < 2 * age::kMaxHeaderBytes) {
    status = endless.Take(age::BytesOf(line + "\n"), taken);
    fed += line.size() + 1;
  }
  EXPECT_EQ(status.problem(), Problem::DamagedHeader);
  // Each round feeds 65 bytes, so the line that crosses the limit fits within the allowance of
  // 100.
  EXPECT_LE(fed, age::kMaxHeaderBytes + 100);
  // The header and the nonce, and not a byte more.
  age::HeaderReader exact;
  // The smallest complete header: a stanza with an empty body, then a MAC line whose 43 characters
  // are the length of 32 bytes in unpadded base64. The MAC is made up, which is fine here because
  // the reader checks the header's form and holds no key.
  const std::string start = "age-encryption.org/v1\n-> x\n\n--- " + std::string(43, 'A') + "\n";
  const std::string file = start + std::string(16, 'N') + "payload";
  EXPECT_TRUE(exact.Take(age::BytesOf(file), taken).ok());
  EXPECT_TRUE(exact.Complete());
  // The header is 76 bytes and the nonce 16, so 92 of the 99 bytes are taken and the seven of
  // "payload" are left to the caller.
  EXPECT_EQ(taken, start.size() + 16);
  EXPECT_EQ(exact.Length(), start.size() + 16);
}

// An identity file sealed under a passphrase is itself an armored age file, so it must not show
// the secret key's text and must give the same key back.
TEST(AgeFilesTest, AProtectedIdentityFileOpensWithItsPassphrase) {
  const age::X25519Identity identity = age::X25519Identity::Generate(Library());
  age::Expected<std::string> sealed =
      age::SealIdentityFile(Library(), identity, "key file passphrase", kQuickWorkFactor);
  ASSERT_TRUE(sealed.ok()) << sealed.status().Describe();
  EXPECT_TRUE(sealed->starts_with(age::kArmorBegin));
  EXPECT_EQ(sealed->find("AGE-SECRET-KEY"), std::string::npos);
  // This is a view into the sealed text, which has to outlive the reads below.
  const age::ByteView bytes = age::BytesOf(*sealed);
  EXPECT_TRUE(age::IsProtectedIdentityFile(bytes));

  age::Expected<std::vector<age::X25519Identity>> opened =
      age::ReadIdentityFile(Library(), bytes, std::string_view("key file passphrase"));
  ASSERT_TRUE(opened.ok()) << opened.status().Describe();
  ASSERT_EQ(opened->size(), 1u);
  EXPECT_EQ(opened->front().Encode().text(), identity.Encode().text());
  // A wrong passphrase and a missing one are told apart, so a caller knows whether to ask again or
  // to ask at all.
  EXPECT_EQ(age::ReadIdentityFile(Library(), bytes, std::string_view("another")).problem(), Problem::WrongPassphrase);
  EXPECT_EQ(age::ReadIdentityFile(Library(), bytes, std::nullopt).problem(), Problem::PassphraseRequired);
}

TEST(AgeFilesTest, PlainKeyFilesReadLineByLine) {
  const age::X25519Identity first = age::X25519Identity::Generate(Library());
  const age::X25519Identity second = age::X25519Identity::Generate(Library());
  // Mixes a comment, both kinds of line end and a bare key line, so the reader has to cope with
  // all of them in one file.
  const std::string text = "# created by a test\r\n" + std::string(age::IdentityFileText(first).view()) + "\n" +
                           second.Encode().text() + "\r\n";
  EXPECT_FALSE(age::IsProtectedIdentityFile(age::BytesOf(text)));
  age::Expected<std::vector<age::X25519Identity>> identities =
      age::ReadIdentityFile(Library(), age::BytesOf(text), std::nullopt);
  ASSERT_TRUE(identities.ok()) << identities.status().Describe();
  ASSERT_EQ(identities->size(), 2u);
  // Comparing recipients shows that the second key was read whole and that the keys keep the
  // file's order.
  EXPECT_EQ(identities->at(1).Recipient(), second.Recipient());

  age::Expected<std::vector<age::X25519Identity>> broken =
      age::ParseIdentityFile(Library(), "# one\n" + std::string(first.Encode().view()) + "\nAGE-SECRET-KEY-1XYZ\n");
  EXPECT_EQ(broken.problem(), Problem::InvalidKey);
  EXPECT_TRUE(broken.status().detail().starts_with("line 3:")) << broken.status().detail();
  // A file with no key in it is an error, not an empty list.
  EXPECT_EQ(age::ParseIdentityFile(Library(), "# nothing\n\n").problem(), Problem::InvalidKey);

  const std::string recipients =
      "# two\n" + age::RecipientFileText(first.Recipient()) + "\r\n" + age::RecipientFileText(second.Recipient());
  age::Expected<std::vector<age::X25519Recipient>> parsed = age::ParseRecipientsFile(recipients);
  ASSERT_TRUE(parsed.ok()) << parsed.status().Describe();
  // The comparison covers order as well as content, and the comment line adds no entry.
  EXPECT_EQ(*parsed, (std::vector<age::X25519Recipient>{first.Recipient(), second.Recipient()}));
  EXPECT_EQ(age::ParseRecipientsFile("age1nope\n").problem(), Problem::InvalidKey);
}

}  // namespace
}  // namespace qerith::test
