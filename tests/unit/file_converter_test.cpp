// Converting files: the bytes on disk are RC4 of the whole source, names come back from the
// log, and no source is lost or replaced whatever goes wrong.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "common/md5.h"
#include "engine/cipher_stream.h"
#include "engine/file_converter.h"
#include "engine/name_log.h"
#include "engine/name_log_codec.h"
#include "engine/name_store.h"
#include "engine/rc4.h"
#include "support/fake_front_end.h"
#include "support/temp_folder.h"

namespace qerith {
namespace {

using test::Exists;
using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

std::string Cipher(const std::string& data, const Text& key) {
  Bytes out = Rc4Transform(Bytes(data.begin(), data.end()), CipherKey(key));
  return std::string(out.begin(), out.end());
}

std::vector<std::string> Names(const TempFolder& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class ConverterTest : public ::testing::Test {
 protected:
  ConverterTest() : store(logs / "log.ini") { password.Set("30516948"); }

  // Runs one conversion with a fresh converter over the current log, as a job would.
  FileReport Run(const Text& path, bool encrypt, bool deleteSource, std::size_t batch = 1) {
    PasswordChecks checks;
    NameLog log(store.Open(&checks));
    std::vector<FileReport> reports;
    {
      FileConverter::Options options;
      options.batchFiles = batch;
      options.checks = &checks;
      options.ignoreCheck = ignoreCheck;
      FileConverter converter(
          log, store, password, stop, [&](const FileReport& r) { reports.push_back(r); }, options);
      if (encrypt) {
        converter.EncryptFile(path, deleteSource);
      } else {
        converter.DecryptFile(path, deleteSource);
      }
      converter.Commit();
    }
    store.Fold();
    EXPECT_EQ(reports.size(), 1u);
    return reports.empty() ? FileReport{} : reports.front();
  }

  TempFolder folder;
  TempFolder logs;
  NameStore store;
  PasswordSlot password;
  std::atomic<bool> stop{false};
  bool ignoreCheck = false;
};

TEST_F(ConverterTest, EncryptsAndRestoresUnderTheFormerNameAfterARename) {
  WriteFile(folder / "a.txt", "hello world");
  FileReport encrypted = Run(folder / "a.txt", true, true);
  EXPECT_EQ(encrypted.outcome, FileOutcome::Encrypted);
  EXPECT_EQ(encrypted.problem, FileProblem::None);
  EXPECT_FALSE(Exists(folder / "a.txt"));
  const std::string cipher = ReadFile(folder / "a.txt.dlx");
  EXPECT_EQ(cipher, Cipher("hello world", "30516948"));
  EXPECT_EQ(NameLog(store.Open()).LookUpFormerName(DigestText(cipher.data(), cipher.size())), LogName("a.txt"));

  std::filesystem::rename(folder.path() / "a.txt.dlx", folder.path() / "x.dlx");
  FileReport decrypted = Run(folder / "x.dlx", false, true);
  EXPECT_EQ(decrypted.outcome, FileOutcome::Decrypted);
  EXPECT_EQ(ReadFile(folder / "a.txt"), "hello world");
  EXPECT_EQ(Names(folder), (std::vector<std::string>{"a.txt"}));
}

TEST_F(ConverterTest, EveryLengthAroundThePieceSizeGivesTheWholeFileCipher) {
  std::mt19937 random(3);
  const std::size_t piece = CipherStream::kPieceSize;
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, piece - 1, piece, piece + 1, 3 * piece + 17}) {
    std::string data(size, '\0');
    for (char& c : data) c = static_cast<char>(random());
    const Text path = folder / ("f" + std::to_string(size));
    WriteFile(path, data);
    ASSERT_EQ(Run(path, true, false).outcome, FileOutcome::Encrypted);
    const std::string cipher = ReadFile(path + ".dlx");
    ASSERT_EQ(cipher, Cipher(data, "30516948")) << size;
    std::filesystem::remove(path);
    ASSERT_EQ(Run(path + ".dlx", false, true).outcome, FileOutcome::Decrypted);
    ASSERT_EQ(ReadFile(path), data) << size;
  }
}

TEST_F(ConverterTest, AnEmptySourceGivesAnEmptyEncryptedFileAndTheEmptyDigest) {
  WriteFile(folder / "empty", "");
  EXPECT_EQ(Run(folder / "empty", true, true).outcome, FileOutcome::Encrypted);
  EXPECT_EQ(ReadFile(folder / "empty.dlx"), "");
  EXPECT_EQ(NameLog(store.Open()).LookUpFormerName("d41d8cd98f00b204e9800998ecf8427e"), LogName("empty"));
}

TEST_F(ConverterTest, WithoutARecordNothingIsWrittenAndTheFileStays) {
  WriteFile(folder / "unknown.dlx", "not in the log");
  FileReport report = Run(folder / "unknown.dlx", false, true);
  EXPECT_EQ(report.outcome, FileOutcome::Skipped);
  EXPECT_EQ(report.problem, FileProblem::NoNameRecord);
  EXPECT_EQ(Names(folder), (std::vector<std::string>{"unknown.dlx"}));
}

TEST_F(ConverterTest, RecordedNamesThatAreNotPlainFileNamesAreRefused) {
  const std::string data = "payload";
  WriteFile(folder / "x.dlx", data);
  NameStore(store.logFilePath()).Append({NameRecord(DigestText(data.data(), data.size()), LogName("../escape.txt"))});
  FileReport report = Run(folder / "x.dlx", false, true);
  EXPECT_EQ(report.problem, FileProblem::UnusableName);
  EXPECT_FALSE(Exists(logs / "escape.txt"));
  EXPECT_FALSE(Exists(folder.path().parent_path().string() + "/escape.txt"));
  EXPECT_TRUE(Exists(folder / "x.dlx"));
}

TEST_F(ConverterTest, AnExistingDifferentFileIsNeverReplaced) {
  WriteFile(folder / "a.txt", "new content");
  WriteFile(folder / "a.txt.dlx", "an older encryption");
  EXPECT_EQ(Run(folder / "a.txt", true, true).outputPath, folder / "a.txt (2).dlx");
  EXPECT_EQ(ReadFile(folder / "a.txt.dlx"), "an older encryption");

  // Restoring next to a different a.txt gives "a (2).txt".
  WriteFile(folder / "a.txt", "someone else's a.txt");
  FileReport restored = Run(folder / "a.txt (2).dlx", false, true);
  EXPECT_EQ(restored.outcome, FileOutcome::Decrypted);
  EXPECT_EQ(restored.outputPath, folder / "a (2).txt");
  EXPECT_EQ(ReadFile(folder / "a (2).txt"), "new content");
  EXPECT_EQ(ReadFile(folder / "a.txt"), "someone else's a.txt");
}

TEST_F(ConverterTest, ATargetHoldingExactlyTheOutputCountsAsWritten) {
  WriteFile(folder / "a.txt", "same");
  Run(folder / "a.txt", true, false);
  FileReport again = Run(folder / "a.txt", true, true);
  EXPECT_EQ(again.outcome, FileOutcome::Encrypted);
  EXPECT_EQ(again.outputPath, folder / "a.txt.dlx");
  EXPECT_EQ(Names(folder), (std::vector<std::string>{"a.txt.dlx"}));
  // Both encryptions left their record, with the same digest.
  const std::string cipher = ReadFile(folder / "a.txt.dlx");
  EXPECT_EQ(NameLog(store.Open()).LookUpFormerNames(DigestText(cipher.data(), cipher.size())).size(), 2u);
}

TEST_F(ConverterTest, DecryptingBesideAFileThatHoldsTheOutputLeavesThatFileAlone) {
  // Small files and files large enough for the helper threads, committed alone or in groups;
  // large ones ending inside a block, on a block and on a piece, where the comparison's last
  // piece is short, a whole block or a whole piece.
  constexpr std::size_t kPiece = CipherStream::kPieceSize;
  for (std::size_t size : {std::size_t{100}, 3 * kPiece + 5, 3 * kPiece + 4096, 4 * kPiece}) {
    for (std::size_t batch : {1u, 4u}) {
      std::mt19937 random(static_cast<unsigned>(size + batch));
      std::string data(size, '\0');
      for (char& c : data) c = static_cast<char>(random());
      WriteFile(folder / "a.bin", data);
      ASSERT_EQ(Run(folder / "a.bin", true, false).outcome, FileOutcome::Encrypted);
      const auto before = platform::QueryPath(folder / "a.bin");
      ASSERT_TRUE(before);

      FileReport restored = Run(folder / "a.bin.dlx", false, true, batch);
      EXPECT_EQ(restored.outcome, FileOutcome::Decrypted);
      EXPECT_EQ(restored.problem, FileProblem::None);
      EXPECT_EQ(restored.outputPath, folder / "a.bin");
      const auto after = platform::QueryPath(folder / "a.bin");
      ASSERT_TRUE(after);
      EXPECT_TRUE(platform::SamePathState(*before, *after)) << "the file was written again";
      EXPECT_EQ(ReadFile(folder / "a.bin"), data);
      EXPECT_EQ(Names(folder), (std::vector<std::string>{"a.bin"}));
    }
  }
}

TEST_F(ConverterTest, AFileOfTheSameSizeThatDiffersGetsTheOutputBesideIt) {
  constexpr std::size_t kPiece = CipherStream::kPieceSize;
  struct Case {
    std::size_t size;
    std::size_t differsAt;
  };
  // A byte in a middle piece, and the very last byte of a file that ends inside a block, on a
  // block and on a piece.
  for (const Case& c : {Case{3 * kPiece + 5, 2 * kPiece + 1}, Case{3 * kPiece + 5, 3 * kPiece + 4},
                        Case{3 * kPiece + 4096, 3 * kPiece + 4095}, Case{4 * kPiece, 4 * kPiece - 1}}) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes, differing at " << c.differsAt);
    const std::string data(c.size, 'd');
    std::string other = data;
    other[c.differsAt] = 'e';
    WriteFile(folder / "a.bin", data);
    Run(folder / "a.bin", true, false);
    WriteFile(folder / "a.bin", other);
    FileReport restored = Run(folder / "a.bin.dlx", false, true);
    EXPECT_EQ(restored.outcome, FileOutcome::Decrypted);
    EXPECT_EQ(restored.outputPath, folder / "a (2).bin");
    EXPECT_EQ(ReadFile(folder / "a (2).bin"), data);
    EXPECT_EQ(ReadFile(folder / "a.bin"), other);
    EXPECT_EQ(Names(folder), (std::vector<std::string>{"a (2).bin", "a.bin"}));
    std::filesystem::remove(folder.path() / "a.bin");
    std::filesystem::remove(folder.path() / "a (2).bin");
  }
}

TEST_F(ConverterTest, AMatchingFileUnderAnotherNameThanTheRecordedOneIsNoOutput) {
  // x.bin holds exactly what x.bin.dlx deciphers to, but the log says the file was a.bin.
  const std::string data(3 * CipherStream::kPieceSize + 5, 'd');
  WriteFile(folder / "a.bin", data);
  Run(folder / "a.bin", true, true);
  std::filesystem::rename(folder.path() / "a.bin.dlx", folder.path() / "x.bin.dlx");
  WriteFile(folder / "x.bin", data);
  FileReport restored = Run(folder / "x.bin.dlx", false, true);
  EXPECT_EQ(restored.outcome, FileOutcome::Decrypted);
  EXPECT_EQ(restored.outputPath, folder / "a.bin");
  EXPECT_EQ(ReadFile(folder / "a.bin"), data);
  EXPECT_EQ(ReadFile(folder / "x.bin"), data);
  EXPECT_EQ(Names(folder), (std::vector<std::string>{"a.bin", "x.bin"}));
}

TEST_F(ConverterTest, TwoFilesWithTheSameContentKeepTheirOwnNames) {
  WriteFile(folder / "a.txt", "twin");
  WriteFile(folder / "b.txt", "twin");
  Run(folder / "a.txt", true, true);
  Run(folder / "b.txt", true, true);
  Run(folder / "b.txt.dlx", false, true);
  Run(folder / "a.txt.dlx", false, true);
  EXPECT_EQ(Names(folder), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST_F(ConverterTest, AnUnreadableSourceIsNotConverted) {
  std::filesystem::create_directories(folder.path() / "photos.old");
  FileReport report = Run(folder / "photos.old", true, true);
  EXPECT_EQ(report.outcome, FileOutcome::Skipped);
  EXPECT_EQ(report.problem, FileProblem::Unreadable);
  EXPECT_TRUE(report.error) << "the system's reason is kept for the report";
  EXPECT_EQ(Run(folder / "gone.txt", true, true).problem, FileProblem::Missing);
  EXPECT_EQ(Names(folder), (std::vector<std::string>{"photos.old"}));
  EXPECT_EQ(store.Open(), "");
}

// A name that a record would cut gets no record at all (a cut one gave the ".dlx" file back under
// the part before the record end marker), only its check; with or without deletion, the source
// stays and the report says why.
TEST_F(ConverterTest, ANameThatCannotComeBackWholeKeepsItsSourceAndGetsNoRecord) {
  for (const Text name : {"two\nlines.txt", "结尾分#割#", "中分#割#间.txt"}) {
    SCOPED_TRACE(name);
    WriteFile(folder / name, "data of " + name);
    if (!Exists(folder / name)) continue;  // no file name here may hold a line feed
    for (const bool deleteSource : {false, true}) {
      FileReport report = Run(folder / name, true, deleteSource);
      EXPECT_EQ(report.outcome, FileOutcome::Encrypted);
      EXPECT_EQ(report.problem, FileProblem::SourceKeptNameUnsafe);
      EXPECT_TRUE(Exists(folder / name));
      EXPECT_EQ(ReadFile(folder / (name + ".dlx")), Cipher("data of " + name, "30516948"));
      std::filesystem::remove(folder / (name + ".dlx"));
    }
    PasswordChecks checks;
    EXPECT_EQ(store.Open(&checks), "");
    EXPECT_FALSE(checks.Empty());
  }
}

TEST_F(ConverterTest, WithoutADurableRecordTheSourceStays) {
  WriteFile(folder / "a.txt", "data");
  NameStore broken(folder / "no-such-folder/log.ini");
  NameLog log;
  std::vector<FileReport> reports;
  {
    FileConverter converter(log, broken, password, stop, [&](const FileReport& r) { reports.push_back(r); });
    converter.EncryptFile(folder / "a.txt", true);
  }
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].problem, FileProblem::RecordNotSaved);
  EXPECT_TRUE(Exists(folder / "a.txt"));
}

TEST_F(ConverterTest, ASourceChangedAfterReadingIsKept) {
  WriteFile(folder / "a.txt", "first");
  NameLog log(store.Open());
  std::vector<FileReport> reports;
  FileConverter converter(
      log, store, password, stop, [&](const FileReport& r) { reports.push_back(r); }, 10);
  converter.EncryptFile(folder / "a.txt", true);
  WriteFile(folder / "a.txt", "changed by another program");
  converter.Commit();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].problem, FileProblem::SourceKeptChanged);
  EXPECT_EQ(ReadFile(folder / "a.txt"), "changed by another program");
  EXPECT_EQ(ReadFile(folder / "a.txt.dlx"), Cipher("first", "30516948"));
}

TEST_F(ConverterTest, StoppingLeavesNoWorkFileAndEverySourceIntact) {
  WriteFile(folder / "a.txt", "a");
  WriteFile(folder / "b.txt", std::string(3 << 20, 'b'));
  NameLog log(store.Open());
  std::vector<FileReport> reports;
  {
    FileConverter converter(
        log, store, password, stop, [&](const FileReport& r) { reports.push_back(r); }, 10);
    converter.EncryptFile(folder / "a.txt", true);  // waits in the group
    stop = true;
    converter.EncryptFile(folder / "b.txt", true);  // stopped before its first piece
    converter.Abandon();
  }
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].outcome, FileOutcome::Stopped);
  EXPECT_EQ(reports[1].outcome, FileOutcome::Stopped);
  EXPECT_EQ(Names(folder), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST_F(ConverterTest, AGroupCommitsEveryOutputBeforeDeletingAnySource) {
  for (int n = 0; n < 5; ++n) WriteFile(folder / ("f" + std::to_string(n)), "content " + std::to_string(n));
  NameLog log(store.Open());
  std::vector<FileReport> reports;
  FileConverter converter(
      log, store, password, stop, [&](const FileReport& r) { reports.push_back(r); }, 3);
  for (int n = 0; n < 5; ++n) converter.EncryptFile(folder / ("f" + std::to_string(n)), true);
  EXPECT_EQ(reports.size(), 3u);  // the first group of three is done
  converter.Commit();
  ASSERT_EQ(reports.size(), 5u);
  for (const FileReport& r : reports) EXPECT_EQ(r.problem, FileProblem::None) << r.path;
  EXPECT_EQ(ParseJournal(ReadFile(store.JournalPath())).records.size(), 5u);
  for (int n = 0; n < 5; ++n) EXPECT_FALSE(Exists(folder / ("f" + std::to_string(n))));
}

TEST_F(ConverterTest, LargeFilesConvertedTwoAtATimeSettleInTheirOrder) {
  // Large files may be converted two at a time; reports, records and names still follow the
  // order of the calls, and a file can be restored by a record written earlier in the same job.
  const std::size_t large = 3 * CipherStream::kPieceSize + 5;
  std::vector<std::string> contents;
  for (int n = 0; n < 5; ++n) {
    std::string data(n == 2 ? 10 : large + n, static_cast<char>('a' + n));
    data[n] = 'x';
    contents.push_back(data);
    WriteFile(folder / ("f" + std::to_string(n)), data);
  }
  // Enciphered like f1 and under another name, it is restored by f1's record of this job.
  WriteFile(folder / "copy.dlx", Cipher(contents[1], "30516948"));
  NameLog log(store.Open());
  std::vector<FileReport> reports;
  {
    FileConverter converter(
        log, store, password, stop, [&](const FileReport& r) { reports.push_back(r); }, 4);
    for (int n = 0; n < 5; ++n) converter.EncryptFile(folder / ("f" + std::to_string(n)), true);
    converter.DecryptFile(folder / "copy.dlx", true);
    converter.Commit();
  }
  store.Fold();
  ASSERT_EQ(reports.size(), 6u);
  for (int n = 0; n < 5; ++n) {
    EXPECT_EQ(reports[n].path, folder / ("f" + std::to_string(n)));
    EXPECT_EQ(reports[n].outcome, FileOutcome::Encrypted);
    EXPECT_EQ(reports[n].problem, FileProblem::None);
    const std::string cipher = ReadFile(folder / ("f" + std::to_string(n) + ".dlx"));
    EXPECT_EQ(cipher, Cipher(contents[n], "30516948")) << n;
    EXPECT_EQ(NameLog(store.Open()).LookUpFormerName(DigestText(cipher.data(), cipher.size())),
              LogName("f" + std::to_string(n)));
  }
  EXPECT_EQ(reports[5].outcome, FileOutcome::Decrypted);
  EXPECT_EQ(reports[5].outputPath, folder / "f1");
  EXPECT_EQ(ReadFile(folder / "f1"), contents[1]);
  EXPECT_FALSE(Exists(folder / "copy.dlx"));
  for (int n : {0, 2, 3, 4}) EXPECT_FALSE(Exists(folder / ("f" + std::to_string(n)))) << n;
}

TEST_F(ConverterTest, StoppingWithTwoLargeFilesUnderWayLeavesEverySourceIntact) {
  for (int n = 0; n < 3; ++n)
    WriteFile(folder / ("f" + std::to_string(n)), std::string(3 << 20, static_cast<char>('a' + n)));
  NameLog log(store.Open());
  std::vector<FileReport> reports;
  {
    FileConverter converter(
        log, store, password, stop, [&](const FileReport& r) { reports.push_back(r); }, 10);
    converter.EncryptFile(folder / "f0", true);
    converter.EncryptFile(folder / "f1", true);
    stop = true;
    converter.EncryptFile(folder / "f2", true);
    converter.Abandon();
  }
  // A file that could not be converted is reported at once, the others when their group goes.
  ASSERT_EQ(reports.size(), 3u);
  std::set<Text> reported;
  for (const FileReport& r : reports) {
    reported.insert(r.path);
    EXPECT_EQ(r.outcome, FileOutcome::Stopped) << r.path;
  }
  EXPECT_EQ(reported, (std::set<Text>{folder / "f0", folder / "f1", folder / "f2"}));
  EXPECT_EQ(Names(folder), (std::vector<std::string>{"f0", "f1", "f2"}));
}

TEST_F(ConverterTest, ThePasswordIsReadForEachFile) {
  WriteFile(folder / "a.txt", "secret");
  password.Set("");
  Run(folder / "a.txt", true, false);
  EXPECT_EQ(ReadFile(folder / "a.txt.dlx"), Cipher("secret", ""));
}

// An empty file enciphers to an empty ".dlx" file under every password, so its digest is one for
// all of them: a second password is not refused for it, and either deciphers it.
TEST_F(ConverterTest, AnEmptyFileTakesEveryPassword) {
  for (const char* key : {"one", "two"}) {
    WriteFile(folder / "empty.txt", "");
    password.Set(key);
    const FileReport encrypted = Run(folder / "empty.txt", true, true);
    EXPECT_EQ(encrypted.outcome, FileOutcome::Encrypted) << key;
    EXPECT_EQ(encrypted.problem, FileProblem::None) << key;
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "empty.txt")) << key;
    std::filesystem::rename(folder.path() / "empty.txt.dlx", folder.path() / (std::string(key) + ".dlx"));
  }
  for (const char* key : {"two", "one", "three"}) {
    password.Set(key);
    const FileReport decrypted = Run(folder / "one.dlx", false, false);
    EXPECT_EQ(decrypted.outcome, FileOutcome::Decrypted) << key;
    EXPECT_EQ(decrypted.problem, FileProblem::None) << key;
    EXPECT_EQ(ReadFile(decrypted.outputPath), "") << key;
    std::filesystem::remove(decrypted.outputPath.c_str());
  }
}

// Two contents enciphered under two passwords can give one ".dlx" content: the second is what
// the first's ".dlx" file deciphers to under the second password, garbage to the user. The
// digest keeps the first password's check alone: a check of the second would let that wrong
// password decipher the first file. The second source is kept, as its ".dlx" file is refused
// under its password, and comes back only with the check ignored.
TEST_F(ConverterTest, TheFirstPasswordsCheckOfADigestIsNeverContradicted) {
  const std::string first = "the first content, under one password";
  const std::string second = Cipher(Cipher(first, "one"), "two");  // enciphers under "two" as first does under "one"
  ASSERT_EQ(Cipher(second, "two"), Cipher(first, "one"));
  WriteFile(folder / "first.txt", first);
  WriteFile(folder / "second.txt", second);
  password.Set("one");
  ASSERT_EQ(Run(folder / "first.txt", true, true).outcome, FileOutcome::Encrypted);
  password.Set("two");
  const FileReport secondEncrypted = Run(folder / "second.txt", true, true);
  EXPECT_EQ(secondEncrypted.outcome, FileOutcome::Encrypted);
  EXPECT_EQ(secondEncrypted.problem, FileProblem::SourceKeptCheckRefuses);
  EXPECT_EQ(ReadFile(folder / "second.txt"), second);
  const std::string dlx = ReadFile(folder / "first.txt.dlx");
  ASSERT_EQ(ReadFile(folder / "second.txt.dlx"), dlx);
  std::filesystem::remove(folder.path() / "second.txt");

  for (const char* refused : {"three", "two"}) {
    password.Set(refused);
    FileReport wrong = Run(folder / "first.txt.dlx", false, true);
    EXPECT_EQ(wrong.outcome, FileOutcome::Failed);
    EXPECT_EQ(wrong.problem, FileProblem::WrongPassword);
    EXPECT_EQ(Names(folder), (std::vector<std::string>{"first.txt.dlx", "second.txt.dlx"}));
  }
  password.Set("one");
  EXPECT_EQ(Run(folder / "first.txt.dlx", false, true).outcome, FileOutcome::Decrypted);
  EXPECT_EQ(ReadFile(folder / "first.txt"), first);

  // Ignored, the check lets the second password through; the ".dlx" file stays whatever was asked.
  password.Set("two");
  ignoreCheck = true;
  const FileReport ignored = Run(folder / "second.txt.dlx", false, true);
  EXPECT_EQ(ignored.outcome, FileOutcome::Decrypted);
  EXPECT_EQ(ignored.problem, FileProblem::SourceKeptCheckIgnored);
  EXPECT_EQ(ReadFile(ignored.outputPath), second);
  EXPECT_EQ(ReadFile(folder / "second.txt.dlx"), dlx);
}

// Checks written before salts came, keyed with the bare password, still tell a wrong password;
// the new checks are salted, and the file's salt is kept for every later one.
TEST_F(ConverterTest, UnsaltedChecksOfEarlierVersionsStillTellAWrongPassword) {
  const std::string content = "encrypted by an earlier version";
  WriteFile(folder / "a.txt", content);
  WriteFile(folder / "b.txt", "another");
  ASSERT_EQ(Run(folder / "a.txt", true, true).outcome, FileOutcome::Encrypted);
  ASSERT_EQ(Run(folder / "b.txt", true, true).outcome, FileOutcome::Encrypted);
  const std::vector<CheckRecord> salted = DecodeChecks(ReadFile(store.ChecksPath()));
  ASSERT_EQ(salted.size(), 2u);
  EXPECT_EQ(salted[0].kind, CheckKind::Salted);
  EXPECT_EQ(salted[1].salt, salted[0].salt);

  const std::string dlx = ReadFile(folder / "a.txt.dlx");
  const Text digest = DigestText(Bytes(dlx.begin(), dlx.end()));
  WriteFile(
      store.ChecksPath(),
      EncodeChecks({UnsaltedCheck(digest, ComputePasswordCheck(CipherKey("30516948"), content, content.size()))}));
  password.Set("30516949");
  EXPECT_EQ(Run(folder / "a.txt.dlx", false, true).problem, FileProblem::WrongPassword);
  password.Set("30516948");
  EXPECT_EQ(Run(folder / "a.txt.dlx", false, true).outcome, FileOutcome::Decrypted);
  EXPECT_EQ(ReadFile(folder / "a.txt"), content);
}

// A source rewritten between its reading and its deletion, with its size and modification time
// put back as they were, is seen by its change time and kept.
TEST_F(ConverterTest, ASourceRewrittenUnderTheSameTimeStampIsKept) {
  WriteFile(folder / "a.txt", "first content");
  const auto stamp = std::filesystem::last_write_time(folder.path() / "a.txt");
  PasswordChecks checks;
  NameLog log(store.Open(&checks));
  std::vector<FileReport> reports;
  {
    FileConverter::Options options;
    options.batchFiles = 10;
    options.checks = &checks;
    FileConverter converter(
        log, store, password, stop, [&](const FileReport& r) { reports.push_back(r); }, options);
    ASSERT_TRUE(converter.EncryptFile(folder / "a.txt", true));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    { std::ofstream(folder / "a.txt", std::ios::binary | std::ios::in) << "other content"; }
    std::filesystem::last_write_time(folder.path() / "a.txt", stamp);
    converter.Commit();
  }
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].outcome, FileOutcome::Encrypted);
  EXPECT_EQ(reports[0].problem, FileProblem::SourceKeptChanged);
  EXPECT_EQ(ReadFile(folder / "a.txt"), "other content");
}

}  // namespace
}  // namespace qerith
