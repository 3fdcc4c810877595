// The self-checking entries of the journal, the checks file and the ledgers: intact entries are
// kept whatever lies around them, and reading costs what the file's size allows, however the
// file was made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/framed_entries.h"
#include "support/hostile_files.h"

namespace qerith {
namespace {

constexpr FrameKind kRecord{'R', 4 << 10};
constexpr FrameKind kCheck{'C', 1 << 10};
constexpr FrameKind kWorkFile{'W', 16 + (64 << 10)};

std::vector<Text> Payloads(const std::vector<ParsedEntry>& entries) {
  std::vector<Text> payloads;
  for (const ParsedEntry& entry : entries) payloads.push_back(entry.payload);
  return payloads;
}

TEST(FramedEntries, IntactEntriesAreKeptAroundTornAndForeignBytes) {
  const Text a = FramedEntry('R', "first");
  const Text b = FramedEntry('R', "second");
  const Text c = FramedEntry('C', "a check");
  Text damaged = b;
  damaged.back() ^= 1;
  const Text file = "QJ" + a + "QJR" + b.substr(0, 9) + damaged + c + "QJQJ" + b + a.substr(0, a.size() - 1);
  EXPECT_EQ(Payloads(ParseFramedEntries(file, {kRecord, kCheck})), (std::vector<Text>{"first", "a check", "second"}));
  EXPECT_EQ(Payloads(ParseFramedEntries(file, {kCheck})), (std::vector<Text>{"a check"}));
}

// An entry longer than its kind allows is stepped over unread, even when its check fits.
TEST(FramedEntries, AnEntryOverItsKindsLongestIsSteppedOver) {
  const Text longest(kCheck.maxPayload, 'x');
  const Text file = FramedEntry('C', longest + "y") + FramedEntry('C', longest);
  FrameReadCost cost;
  EXPECT_EQ(Payloads(ParseFramedEntries(file, {kCheck}, &cost)), (std::vector<Text>{longest}));
  EXPECT_EQ(cost.bytesHashed, 5 + longest.size());
}

// Found by an audit: files of entry headers whose length claims fit the file made the reader
// hash each claimed length at every header (at 4 MiB, about an hour). Now what it hashes stays
// within the file's size and a little more, whatever the claims; the speed itself is the
// benchmark's (bench/parser_bench.cpp).
TEST(FramedEntries, CraftedClaimsCostAboutTheFilesSize) {
  constexpr std::size_t kSize = 1 << 20;
  struct Case {
    const char* what;
    std::string file;
    FrameKind kind;
  };
  const Case cases[] = {
      {"a checks file of claims to its end", test::ChecksOfLongClaims(kSize), kCheck},
      {"claims to the end, of a kind as long as a path", test::LengthClaims('W', 0, kSize), kWorkFile},
      {"a dead ledger of claims as long as a path", test::DeadLedger(kSize), kWorkFile},
      {"short claims, a header every 11 bytes", test::LengthClaims('C', 40, kSize), kCheck},
      {"claims of records, as long as a record may be", test::LengthClaims('R', 4 << 10, kSize), kRecord},
  };
  for (const Case& c : cases) {
    FrameReadCost cost;
    EXPECT_TRUE(ParseFramedEntries(c.file, {c.kind}, &cost).empty()) << c.what;
    EXPECT_LE(cost.bytesHashed, c.file.size() + (64 << 10)) << c.what;
  }
}

// What a crash or a bad disk leaves costs little, so that no intact entry is lost to the limit:
// here every other entry is damaged, and all the intact ones after them are still read.
TEST(FramedEntries, DamageThroughoutAFileLosesNoIntactEntry) {
  Text file;
  std::vector<Text> intact;
  for (int n = 0; n < 2000; ++n) {
    const Text path = "/home/user/folder " + std::to_string(n) + "/.qerith-0123456789abcdef.tmp";
    Text damaged = FramedEntry('W', std::string(16, 'i') + path);
    damaged[20] ^= 1;
    file += damaged + FramedEntry('W', std::string(16, 'i') + path);
    intact.push_back(std::string(16, 'i') + path);
  }
  EXPECT_EQ(Payloads(ParseFramedEntries(file, {kWorkFile})), intact);
}

}  // namespace
}  // namespace qerith
