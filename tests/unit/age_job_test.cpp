// Jobs with age files: plain files to "<name>.age" with the name sealed inside, ".age" files back
// under that name, and what becomes of files that cannot be opened.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "age/age_writer.h"
#include "age/crypto_library.h"
#include "common/program_values.h"
#include "engine/job.h"
#include "engine/wrappings_ahead.h"
#include "support/fake_front_end.h"
#include "support/temp_folder.h"

namespace qerith {
namespace {

using test::Exists;
using test::FakeFrontEnd;
using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

const age::CryptoLibrary& Library() {
  static const age::CryptoLibrary library;
  return library;
}

// Keys a test gives; counts how often the job asked.
class TestKeys : public AgeKeySource {
 public:
  age::Status Identities(std::span<const age::X25519Identity>& identities) override {
    ++asked;
    if (ids.empty()) return {age::Problem::PassphraseRequired, "none"};
    identities = ids;
    return {};
  }
  age::Status Passphrase(std::string_view& passphrase) override {
    ++asked;
    if (!phrase) return {age::Problem::PassphraseRequired, "none"};
    passphrase = *phrase;
    return {};
  }
  age::Status Unlock(const std::atomic<bool>& /*stop*/) override {
    ++unlocks;
    if (locked) return {*locked, "locked"};
    return {};
  }
  std::vector<age::X25519Identity> ids;
  std::optional<std::string> phrase;
  std::optional<age::Problem> locked;  // how Unlock fails
  int asked = 0;
  int unlocks = 0;
};

std::vector<std::string> NamesIn(const TempFolder& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string Content(std::size_t size) {
  std::string content(size, '\0');
  for (std::size_t n = 0; n < size; ++n) content[n] = static_cast<char>((n * 131 + n / 7) & 0xFF);
  return content;
}

class AgeJobTest : public ::testing::Test {
 protected:
  AgeJobTest() : own(age::X25519Identity::Generate(Library())) {
    password.Set("30516948");
    keys.ids.push_back(own);
    settings.logFilePath = logs / "log.ini";
    settings.password = &password;
    settings.age.library = &Library();
    settings.age.recipients.push_back(own.Recipient());
    settings.age.keys = &keys;
  }
  // The job's reports.
  std::vector<FileReport> Run(const Text& path, bool deleteSource = true) {
    FakeFrontEnd frontEnd(deleteSource);
    RunJob(path, frontEnd, settings, stop);
    return frontEnd.reports;
  }
  // An age file of `content` for the test's own key, made as a job makes it.
  std::string AgeFileOf(const std::string& content, const std::string& name = "x.bin") {
    settings.age.encrypt = true;
    WriteFile(folder / name, content);
    Run(folder / name);
    settings.age.encrypt = false;
    std::string file = ReadFile(folder / (name + ".age"));
    std::filesystem::remove(folder.path() / (name + ".age"));
    return file;
  }
  TempFolder folder;
  TempFolder logs;
  PasswordSlot password;
  age::X25519Identity own;
  TestKeys keys;
  JobSettings settings;
  std::atomic<bool> stop{false};
};

TEST_F(AgeJobTest, PlainFilesRoundTripUnderTheirSealedNamesWithoutANameRecord) {
  // Sizes about the format's 64 KiB chunks and the job's pieces: one chunk first, then 1 MiB.
  // A piece that ends exactly where the input does holds the final chunk whole.
  const std::size_t afterFirst = 65536 + (1u << 20);
  const std::vector<std::size_t> sizes{
      0, 1, 65535, 65536, 65537, (1u << 20) + 3, afterFirst - 1, afterFirst, afterFirst + 1, afterFirst + (1u << 20)};
  settings.age.encrypt = true;
  for (std::size_t size : sizes) WriteFile(folder / ("f" + std::to_string(size) + ".txt"), Content(size));
  std::vector<FileReport> encrypting = Run(folder.text());
  ASSERT_EQ(encrypting.size(), sizes.size());
  for (const FileReport& report : encrypting) {
    EXPECT_EQ(report.outcome, FileOutcome::Encrypted) << report.path;
    EXPECT_EQ(report.problem, FileProblem::None) << report.path;
  }
  for (std::size_t size : sizes) {
    const Text name = "f" + std::to_string(size) + ".txt";
    EXPECT_FALSE(Exists(folder / name));
    const std::string file = ReadFile(folder / (name + ".age"));
    EXPECT_EQ(file.rfind("age-encryption.org/v1\n", 0), 0u);
    EXPECT_EQ(file.find(name), std::string::npos) << "the name shows in the file";
    // Renamed, the file still comes back under its own name.
    std::filesystem::rename(folder.path() / (name + ".age"),
                            folder.path() / ("renamed" + std::to_string(size) + ".age"));
  }
  const std::string log = ReadFile(logs / "log.ini");
  EXPECT_EQ(log.find("f65536"), std::string::npos) << "an age file's name went into the name log";

  settings.age.encrypt = false;  // ".age" files are opened whatever the mode
  std::vector<FileReport> decrypting = Run(folder.text());
  for (const FileReport& report : decrypting) {
    EXPECT_EQ(report.outcome, FileOutcome::Decrypted) << report.path;
    EXPECT_EQ(report.problem, FileProblem::None) << report.path;
  }
  for (std::size_t size : sizes) {
    EXPECT_EQ(ReadFile(folder / ("f" + std::to_string(size) + ".txt")), Content(size)) << size;
    EXPECT_FALSE(Exists(folder / ("renamed" + std::to_string(size) + ".age")));
  }
  EXPECT_EQ(keys.asked, static_cast<int>(sizes.size()));
}

// The ephemeral shares of a file's X25519 stanzas ("-> X25519 <share>").
std::vector<std::string> SharesIn(const std::string& file) {
  std::vector<std::string> shares;
  const std::string marker = "\n-> X25519 ";
  const std::size_t headerEnd = file.find("\n---");
  for (std::size_t at = file.find(marker); at < headerEnd; at = file.find(marker, at + 1)) {
    const std::size_t start = at + marker.size();
    shares.push_back(file.substr(start, file.find('\n', start) - start));
  }
  return shares;
}

// Wrappings are made ahead on another thread for a folder's files: each stanza of each file still
// has an ephemeral share of its own (a share used twice would reuse its wrapping key), and every
// file opens for each recipient.
TEST_F(AgeJobTest, EveryStanzaOfAFolderHasAShareOfItsOwn) {
  const age::X25519Identity second = age::X25519Identity::Generate(Library());
  settings.age.recipients.push_back(second.Recipient());
  settings.age.encrypt = true;
  constexpr int kFiles = 80;
  for (int n = 0; n < kFiles; ++n) WriteFile(folder / ("s" + std::to_string(n) + ".txt"), Content(n * 37));
  Run(folder.text(), /*deleteSource=*/false);
  std::vector<std::string> shares;
  for (int n = 0; n < kFiles; ++n) {
    const std::vector<std::string> ofFile = SharesIn(ReadFile(folder / ("s" + std::to_string(n) + ".txt.age")));
    ASSERT_EQ(ofFile.size(), 2u) << n;
    shares.insert(shares.end(), ofFile.begin(), ofFile.end());
  }
  std::sort(shares.begin(), shares.end());
  EXPECT_EQ(std::adjacent_find(shares.begin(), shares.end()), shares.end()) << "a share was used twice";

  for (const age::X25519Identity& identity : {own, second}) {
    keys.ids = {identity};
    TempFolder restored;
    for (int n = 0; n < kFiles; ++n) {
      const Text name = "s" + std::to_string(n) + ".txt";
      std::filesystem::copy_file(folder.path() / (name + ".age"), restored.path() / ("r" + std::to_string(n) + ".age"));
    }
    FakeFrontEnd frontEnd(true);
    RunJob(restored.text(), frontEnd, settings, stop);
    for (int n = 0; n < kFiles; ++n) {
      EXPECT_EQ(ReadFile(restored / ("s" + std::to_string(n) + ".txt")), Content(n * 37)) << n;
    }
  }
}

// Two threads taking at once (a job's own and its large-file helper) never get one set twice, and
// the helper does make sets: a take that finds none ready is followed by takes that find some.
TEST(WrappingsAheadTest, TakersOnTwoThreadsGetSetsOfTheirOwn) {
  const age::X25519Identity identity = age::X25519Identity::Generate(Library());
  const std::vector<age::X25519Recipient> recipients{identity.Recipient()};
  WrappingsAhead ahead(Library(), recipients);
  constexpr int kEach = 60;
  std::vector<std::string> files[2];
  auto take = [&](int taker) {
    for (int n = 0; n < kEach; ++n) {
      std::vector<age::X25519Wrapping> set = ahead.Take();
      auto writer = age::AgeWriter::ForRecipients(Library(), recipients, std::nullopt, std::move(set));
      ASSERT_TRUE(writer.ok());
      files[taker].push_back(writer->Start());
    }
  };
  std::thread other(take, 1);
  take(0);
  other.join();
  std::vector<std::string> shares;
  for (const auto& ofTaker : files) {
    for (const std::string& start : ofTaker) {
      const std::vector<std::string> ofFile = SharesIn(start);
      shares.insert(shares.end(), ofFile.begin(), ofFile.end());
    }
  }
  ASSERT_EQ(shares.size(), 2u * kEach);
  std::sort(shares.begin(), shares.end());
  EXPECT_EQ(std::adjacent_find(shares.begin(), shares.end()), shares.end()) << "a share was handed out twice";

  // The helper keeps making sets while they are taken.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int ready = 0;
  while (ready < 3 && std::chrono::steady_clock::now() < giveUp) {
    if (!ahead.Take().empty()) ++ready;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(ready, 3) << "no set was made ahead";
}

TEST_F(AgeJobTest, WithoutTheModePlainFilesBecomeDlxAndAgeFilesAreStillOpened) {
  WriteFile(folder / "plain.txt", "plain");
  auto writer = age::AgeWriter::ForPassphrase(Library(), "correct horse", 10);
  ASSERT_TRUE(writer.ok());
  Bytes sealed;
  ASSERT_TRUE(writer->Push(age::BytesOf("from elsewhere"), sealed).ok());
  ASSERT_TRUE(writer->Finish(sealed).ok());
  WriteFile(folder / "other.tar.age", writer->Start() + std::string(sealed.begin(), sealed.end()));
  keys.phrase = "correct horse";
  Run(folder.text());
  EXPECT_EQ(NamesIn(folder), (std::vector<std::string>{"other.tar", "plain.txt.dlx"}));
  EXPECT_EQ(ReadFile(folder / "other.tar"), "from elsewhere");
}

TEST_F(AgeJobTest, AClashIsNumberedAndTheFileThereIsLeftAlone) {
  const std::string file = AgeFileOf("sealed content", "doc.txt");
  WriteFile(folder / "doc.txt", "another file");
  WriteFile(folder / "doc.txt.age", file);
  Run(folder / "doc.txt.age");
  EXPECT_EQ(ReadFile(folder / "doc.txt"), "another file");
  EXPECT_EQ(ReadFile(folder / "doc (2).txt"), "sealed content");
  EXPECT_FALSE(Exists(folder / "doc.txt.age"));

  // Encrypting beside an age file of the same name numbers the new one too.
  settings.age.encrypt = true;
  WriteFile(folder / "doc.txt.age", "a user's own file");
  Run(folder / "doc.txt", /*deleteSource=*/false);
  EXPECT_EQ(ReadFile(folder / "doc.txt.age"), "a user's own file");
  EXPECT_TRUE(Exists(folder / "doc.txt (2).age"));
}

TEST_F(AgeJobTest, AFileThatDoesNotOpenIsReportedKeptAndGivesNoOutput) {
  // Large enough that chunks authenticate and are written before the fault is met.
  const std::string good = AgeFileOf(Content((3u << 20) + 100));
  const std::size_t headerEnd = good.find("\n---");
  ASSERT_NE(headerEnd, std::string::npos);
  auto flipped = [&](std::size_t at) {
    std::string file = good;
    file[at] = static_cast<char>(file[at] ^ 1);
    return file;
  };
  // Chunks begin after the header's last line and the payload's 16-byte nonce.
  const std::size_t chunks = good.find('\n', headerEnd + 1) + 1 + 16;
  const std::size_t sealedChunk = 65536 + 16;
  std::string newer = good;
  newer.replace(newer.find("v1"), 2, "v2");
  const std::string forOther = [&] {
    TestKeys saved = keys;
    keys.ids = {age::X25519Identity::Generate(Library())};
    settings.age.recipients = {keys.ids[0].Recipient()};
    std::string file = AgeFileOf("for someone else");
    keys = saved;
    return file;
  }();
  struct Case {
    const char* what;
    std::string file;
    FileProblem problem;
  };
  const std::vector<Case> cases{
      {"a chunk changed", flipped(good.size() - 70000), FileProblem::AgeDamaged},
      {"the header changed", flipped(headerEnd - 5), FileProblem::AgeDamaged},
      {"the last chunk cut short", good.substr(0, good.size() - 10), FileProblem::AgeDamaged},
      {"the final chunk cut away", good.substr(0, good.size() - 116), FileProblem::AgeTruncated},
      {"cut inside the header", good.substr(0, headerEnd), FileProblem::AgeTruncated},
      // Cut where the job's pieces of chunks end: after the first chunk, and after 16 more.
      {"cut after the first chunk", good.substr(0, chunks + sealedChunk), FileProblem::AgeTruncated},
      {"cut after a piece", good.substr(0, chunks + 17 * sealedChunk), FileProblem::AgeTruncated},
      {"bytes after the final chunk", good + "x", FileProblem::AgeDamaged},
      {"a newer version", newer, FileProblem::AgeUnknownVersion},
      {"for another key", forOther, FileProblem::AgeWrongKey},
      {"not an age file", "just text", FileProblem::AgeDamaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(folder / "x.age", c.file);
    std::vector<FileReport> frontEnd = Run(folder / "x.age");
    ASSERT_EQ(frontEnd.size(), 1u);
    EXPECT_EQ(frontEnd[0].outcome, FileOutcome::Skipped);
    EXPECT_EQ(frontEnd[0].problem, c.problem);
    EXPECT_EQ(NamesIn(folder), std::vector<std::string>{"x.age"});
    EXPECT_EQ(ReadFile(folder / "x.age"), c.file);
  }
}

TEST_F(AgeJobTest, AKeyThatStaysLockedEndsTheJobBeforeAnyFileChanges) {
  struct Case {
    age::Problem locked;
    FileProblem reported;
  };
  const Case cases[] = {{age::Problem::WrongPassphrase, FileProblem::AgeKeyRefused},
                        {age::Problem::PassphraseRequired, FileProblem::AgeKeyNotUnlocked}};
  const std::string sealed = AgeFileOf("sealed");
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.locked));
    WriteFile(folder / "a.txt", "plain");
    WriteFile(folder / "x.age", sealed);
    settings.age.encrypt = true;
    keys.locked = c.locked;
    keys.unlocks = 0;
    keys.asked = 0;
    std::vector<FileReport> frontEnd = Run(folder.text());
    ASSERT_EQ(frontEnd.size(), 1u);
    EXPECT_EQ(frontEnd[0].outcome, FileOutcome::Skipped);
    EXPECT_EQ(frontEnd[0].problem, c.reported);
    EXPECT_EQ(frontEnd[0].path, folder / "x.age");
    EXPECT_EQ(keys.unlocks, 1);
    EXPECT_EQ(keys.asked, 0);
    EXPECT_EQ(NamesIn(folder), (std::vector<std::string>{"a.txt", "x.age"}));
    EXPECT_EQ(ReadFile(folder / "a.txt"), "plain");
    EXPECT_EQ(ReadFile(folder / "x.age"), sealed);
  }
  // Unlocked, the same job goes through, asking once before its files.
  keys.locked.reset();
  keys.unlocks = 0;
  std::vector<FileReport> frontEnd = Run(folder.text());
  ASSERT_EQ(frontEnd.size(), 2u);
  EXPECT_EQ(keys.unlocks, 1);
  EXPECT_EQ(NamesIn(folder), (std::vector<std::string>{"a.txt.age", "x.bin"}));
  // A job without ".age" files never asks.
  keys.locked = age::Problem::WrongPassphrase;
  keys.unlocks = 0;
  WriteFile(folder / "b.txt", "plain");
  frontEnd = Run(folder / "b.txt");
  ASSERT_EQ(frontEnd.size(), 1u);
  EXPECT_EQ(frontEnd[0].outcome, FileOutcome::Encrypted);
  EXPECT_EQ(keys.unlocks, 0);
}

// The user's key is an age file of the program's own: a job that meets it among the user's files
// passes it over, and asks for no passphrase on its account.
TEST_F(AgeJobTest, TheProgramsOwnKeyFileAsksForNoPassphrase) {
  WriteFile(folder / "key.age", AgeFileOf("the key"));
  WriteFile(folder / "a.txt", "plain");
  settings.programFiles.push_back(folder / "key.age");
  settings.age.encrypt = true;
  keys.locked = age::Problem::WrongPassphrase;
  const std::vector<FileReport> frontEnd = Run(folder.text());
  EXPECT_EQ(keys.unlocks, 0);
  ASSERT_EQ(frontEnd.size(), 2u);
  for (const FileReport& report : frontEnd) {
    if (report.path == folder / "key.age") {
      EXPECT_EQ(report.problem, FileProblem::ProgramFile);
    } else {
      EXPECT_EQ(report.outcome, FileOutcome::Encrypted) << report.path;
    }
  }
  EXPECT_EQ(NamesIn(folder), (std::vector<std::string>{"a.txt.age", "key.age"}));
}

TEST_F(AgeJobTest, WithoutKeysAnAgeFileIsReportedAndKept) {
  const std::string file = AgeFileOf("content");
  WriteFile(folder / "x.age", file);
  keys.ids.clear();
  std::vector<FileReport> frontEnd = Run(folder / "x.age");
  ASSERT_EQ(frontEnd.size(), 1u);
  EXPECT_EQ(frontEnd[0].problem, FileProblem::AgeKeyUnavailable);
  settings.age.keys = nullptr;
  frontEnd = Run(folder / "x.age");
  ASSERT_EQ(frontEnd.size(), 1u);
  EXPECT_EQ(frontEnd[0].problem, FileProblem::AgeKeyUnavailable);
  EXPECT_EQ(NamesIn(folder), std::vector<std::string>{"x.age"});
}

}  // namespace
}  // namespace qerith
