// The name log on disk: records are durable in the journal before any deletion, folding merges
// with what other processes wrote, and nothing of a log that is not ours is overwritten.
#include <gtest/gtest.h>

#include <functional>

#include "common/md5.h"
#include "engine/framed_entries.h"
#include "engine/name_log_codec.h"
#include "engine/name_store.h"
#include "platform/files.h"
#include "support/temp_folder.h"

namespace qerith {
namespace {

using test::Exists;
using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

const Text kR1 = NameRecord(DigestText(Bytes{'1'}), LogName("one.txt"));
const Text kR2 = NameRecord(DigestText(Bytes{'2'}), LogName("two.txt"));
const Text kR3 = NameRecord(DigestText(Bytes{'3'}), LogName("three.txt"));

class NameStoreTest : public ::testing::Test {
 protected:
  Text LogPath() const { return folder / "log.ini"; }
  Text LogText() const { return DecodeNameLog(ReadFile(LogPath())); }
  TempFolder folder;
};

TEST_F(NameStoreTest, AFirstJobCreatesATagOnlyLog) {
  NameStore store(LogPath());
  EXPECT_EQ(store.Open(), "");
  EXPECT_EQ(ReadFile(LogPath()), LogTag());
  EXPECT_FALSE(Exists(store.JournalPath()));
}

TEST_F(NameStoreTest, RecordsReachTheLogThroughTheJournal) {
  NameStore store(LogPath());
  store.Open();
  ASSERT_TRUE(store.Append({kR1, kR2}));
  // Durable before the fold: a later job sees them even if this one never ends.
  EXPECT_EQ(ParseJournal(ReadFile(store.JournalPath())).records, (std::vector<Text>{kR1, kR2}));
  EXPECT_EQ(NameStore(LogPath()).Open(), kR1 + kR2);
  EXPECT_EQ(LogText(), kR1 + kR2);
  EXPECT_FALSE(Exists(store.JournalPath()));
}

TEST_F(NameStoreTest, FoldMergesWithRecordsOtherProcessesAdded) {
  NameStore mine(LogPath());
  NameStore theirs(LogPath());
  mine.Open();
  theirs.Open();
  ASSERT_TRUE(mine.Append({kR1}));
  ASSERT_TRUE(theirs.Append({kR2}));
  ASSERT_TRUE(theirs.Fold());
  ASSERT_TRUE(mine.Append({kR3}));
  ASSERT_TRUE(mine.Fold());
  EXPECT_EQ(LogText(), kR1 + kR2 + kR3);
}

TEST_F(NameStoreTest, AJournalAlreadyFoldedIsNotAddedTwice) {
  NameStore store(LogPath());
  store.Open();
  ASSERT_TRUE(store.Append({kR1}));
  const Text journal = ReadFile(store.JournalPath());
  ASSERT_TRUE(store.Fold());
  // A run that stopped after writing the log but before removing the journal.
  WriteFile(store.JournalPath(), journal);
  EXPECT_EQ(store.Open(), kR1);
  EXPECT_EQ(LogText(), kR1);
}

// A job keeps the records it read at its start whatever became of the log file meanwhile:
// deleted ("清理日志" while it runs, or a walk that met it), replaced by a file not ours, or
// replaced by another log.
TEST_F(NameStoreTest, RecordsReadAtTheStartSurviveTheLogFileVanishingOrBeingReplaced) {
  struct Case {
    const char* what;
    std::function<void(const Text& log)> meanwhile;
    Text expected;
  };
  const std::vector<Case> cases = {
      {"deleted", [](const Text& log) { std::filesystem::remove(log); }, kR1 + kR2},
      {"replaced by a file not ours", [](const Text& log) { WriteFile(log, "not a log"); }, kR1 + kR2},
      {"replaced by another log", [](const Text& log) { WriteFile(log, EncodeNameLog(kR3)); }, kR1 + kR3 + kR2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(LogPath());
    WriteFile(LogPath(), EncodeNameLog(kR1));
    NameStore store(LogPath());
    ASSERT_EQ(store.Open(), kR1);
    ASSERT_TRUE(store.Append({kR2}));
    c.meanwhile(LogPath());
    ASSERT_TRUE(store.Fold());
    EXPECT_EQ(LogText(), c.expected);
  }
}

TEST_F(NameStoreTest, ALogThatIsNotOursIsMovedAside) {
  WriteFile(LogPath(), "something else entirely");
  NameStore store(LogPath());
  EXPECT_EQ(store.Open(), "");
  EXPECT_EQ(ReadFile(LogPath() + ".unreadable"), "something else entirely");
  EXPECT_EQ(ReadFile(LogPath()), LogTag());
  // A second foreign file gets a name of its own.
  WriteFile(LogPath(), "another");
  store.Open();
  EXPECT_EQ(ReadFile(LogPath() + ".unreadable (2)"), "another");
  EXPECT_EQ(ReadFile(LogPath() + ".unreadable"), "something else entirely");
}

TEST_F(NameStoreTest, TornAndDamagedJournalEntriesAreSteppedOver) {
  const Text r1 = JournalRecordEntry(kR1);
  const Text r2 = JournalRecordEntry(kR2);
  Text damaged = r2;
  damaged[damaged.size() - 1] ^= 1;
  const Text journal = JournalBaseEntry("") + r1 + r2.substr(0, 7) + damaged + "garbage" + JournalRecordEntry(kR3) +
                       r1.substr(0, r1.size() - 1);
  JournalContent content = ParseJournal(journal);
  EXPECT_TRUE(content.hasBase);
  EXPECT_EQ(content.baseDigest, "");
  EXPECT_EQ(content.records, (std::vector<Text>{kR1, kR3}));
}

TEST_F(NameStoreTest, AJournalThatCannotBeWrittenReportsFailure) {
  NameStore store(folder / "missing-folder/log.ini");
  EXPECT_FALSE(store.Append({kR1}));
  EXPECT_FALSE(store.Fold());
}

TEST_F(NameStoreTest, AJobThatAddsNoRecordLeavesTheLogFileAlone) {
  WriteFile(LogPath(), EncodeNameLog(kR1));
  const auto before = std::filesystem::last_write_time(LogPath());
  const auto inode = platform::QueryPath(LogPath())->inode;
  NameStore store(LogPath());
  EXPECT_EQ(store.Open(), kR1);
  EXPECT_TRUE(store.Fold());
  EXPECT_EQ(std::filesystem::last_write_time(LogPath()), before);
  EXPECT_EQ(platform::QueryPath(LogPath())->inode, inode);
}

// Password checks go the records' way: durable in the journal, merged with what other processes
// added, folded once however often the journal is folded, and cleared with the log. Every kind
// of check goes so: salted, unsalted (of earlier versions) and the marks of unverified contents.
TEST_F(NameStoreTest, ChecksAreJournaledMergedAndClearedWithTheLog) {
  const CheckRecord c1 =
      SaltedCheck(DigestText(Bytes{'1'}), ComputePasswordCheck(CipherKey("pw"), "one", 3), CheckSalt{13, {1, 2, 3}});
  const CheckRecord c2 = UnsaltedCheck(DigestText(Bytes{'2'}), ComputePasswordCheck(CipherKey("pw"), "two", 3));
  const CheckRecord mark = UncheckedMark(DigestText(Bytes{'3'}));
  NameStore mine(LogPath());
  NameStore theirs(LogPath());
  mine.Open();
  theirs.Open();
  ASSERT_TRUE(mine.Append({kR1}, {c1}));
  EXPECT_EQ(ParseJournal(ReadFile(mine.JournalPath())).checks, std::vector<CheckRecord>{c1});
  ASSERT_TRUE(theirs.Append({kR2}, {c2, mark}));
  const Text journal = ReadFile(mine.JournalPath());
  ASSERT_TRUE(theirs.Fold());
  WriteFile(mine.JournalPath(), journal);  // as left by a run that stopped before removing it
  ASSERT_TRUE(mine.Fold());
  EXPECT_EQ(DecodeChecks(ReadFile(mine.ChecksPath())), (std::vector<CheckRecord>{c1, c2, mark}));
  PasswordChecks checks;
  NameStore(LogPath()).Open(&checks);
  auto gives = [](const PasswordCheck& check) { return [check](const CheckRecord&) { return check; }; };
  EXPECT_EQ(checks.Verify(c1.digest, gives(c1.check)), PasswordChecks::Verdict::Match);
  EXPECT_EQ(checks.Verify(c2.digest, gives(c1.check)), PasswordChecks::Verdict::Mismatch);
  EXPECT_TRUE(checks.Unchecked(mark.digest));
  EXPECT_EQ(checks.SaltOfCost(13), c1.salt);

  ASSERT_TRUE(mine.Append({kR3}));
  EXPECT_TRUE(mine.DeleteLog());
  EXPECT_FALSE(Exists(LogPath()));
  EXPECT_FALSE(Exists(mine.ChecksPath()));
  EXPECT_TRUE(Exists(mine.JournalPath()));  // records of jobs that may have deleted their sources
  EXPECT_FALSE(mine.DeleteLog());
}

// A reader that knows only unsalted checks (an earlier version's) reads those of a new checks
// file and steps over salted checks and marks, so it refuses no password for them.
TEST(ChecksFile, AnEarlierReaderTakesOnlyTheUnsaltedChecks) {
  const CheckRecord unsalted = UnsaltedCheck(DigestText(Bytes{'1'}), ComputePasswordCheck(CipherKey("pw"), "a", 1));
  const CheckRecord salted = SaltedCheck(DigestText(Bytes{'2'}), unsalted.check, CheckSalt{13, {4}});
  const Text file = EncodeChecks({salted, unsalted, UncheckedMark(DigestText(Bytes{'3'}))});
  const std::vector<ParsedEntry> earlier = ParseFramedEntries(file, {FrameKind{'C', 1 << 10}});
  ASSERT_EQ(earlier.size(), 1u);
  EXPECT_EQ(earlier[0].payload, CheckRecordPayload(unsalted));
}

TEST_F(NameStoreTest, AppendingNothingWritesNothing) {
  NameStore store(LogPath());
  EXPECT_TRUE(store.Append({}));
  EXPECT_FALSE(Exists(store.JournalPath()));
}

}  // namespace
}  // namespace qerith
