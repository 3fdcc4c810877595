// The name lookup: the index gives exactly what the pattern search of the whole text gives.
#include <gtest/gtest.h>

#include <random>

#include "common/md5.h"
#include "common/system_texts.h"
#include "engine/name_log.h"
#include "engine/name_log_codec.h"
#include "platform/encoding.h"
#include "platform/paths.h"

namespace qerith {
namespace {

const Text kMarker(texts::kRecordEndMarker);
const Text kA = DigestText(Bytes{'a'});
const Text kB = DigestText(Bytes{'b'});

TEST(NameLog, EarliestRecordWins) {
  NameLog log;
  log.AppendNameRecord(kA, LogName("first.txt"));
  log.AppendNameRecord(kB, LogName("other.txt"));
  log.AppendNameRecord(kA, LogName("second.txt"));
  EXPECT_EQ(log.LookUpFormerName(kA), LogName("first.txt"));
  EXPECT_EQ(log.LookUpFormerName(kB), LogName("other.txt"));
  EXPECT_EQ(log.LookUpFormerNames(kA), (std::vector<LogName>{LogName("first.txt"), LogName("second.txt")}));
  EXPECT_EQ(log.LookUpFormerName(DigestText(Bytes{'c'})), LogName());
}

TEST(NameLog, NamesComeBackAsWrittenUpToTheMarker) {
  NameLog log;
  const Text tricky = "a==b [x] (*?).+^$|\\{2}.txt";
  log.AppendNameRecord(kA, LogName(tricky));
  log.AppendNameRecord(kB, LogName("cut" + kMarker + "rest"));
  EXPECT_EQ(log.LookUpFormerName(kA), LogName(tricky));
  EXPECT_EQ(log.LookUpFormerName(kB), LogName("cut"));
}

TEST(NameLog, ALineFeedBeforeTheMarkerHidesTheRecord) {
  NameLog log(kA + "==broken\r\n" + kA + "==whole" + kMarker + "\r\n");
  // The first key's record end lies past a line feed; the second one matches.
  EXPECT_EQ(log.LookUpFormerName(kA), LogName("whole"));
  NameLog alone(kA + "==a\nb" + kMarker + "\r\n");
  EXPECT_EQ(alone.LookUpFormerName(kA), LogName());
}

TEST(NameLog, ChoosesTheRecordNamedLikeTheEncryptedFile) {
  NameLog log;
  log.AppendNameRecord(kA, LogName("a.txt"));
  log.AppendNameRecord(kA, LogName("b.txt"));
  EXPECT_EQ(log.ChooseFormerName(kA, LogName("b.txt.dlx")), LogName("b.txt"));
  EXPECT_EQ(log.ChooseFormerName(kA, LogName("a.txt.dlx")), LogName("a.txt"));
  EXPECT_EQ(log.ChooseFormerName(kA, LogName("renamed.dlx")), LogName("a.txt"));
  EXPECT_EQ(log.ChooseFormerName(kB, LogName("b.txt.dlx")), LogName());
}

// Files of the same content (a folder of empty files) all record one digest. Each must still
// find its own name, and the log must not search all of that digest's names for it: with
// 100,000 such files that made a folder job run for hours.
TEST(NameLog, EachOfManyFilesOfOneContentFindsItsOwnName) {
  NameLog log;
  for (int n = 0; n < 40; ++n) {
    log.AppendNameRecord(kA, LogName("f" + std::to_string(n)));
    for (int k = 0; k <= n; k += 7)
      EXPECT_EQ(log.ChooseFormerName(kA, LogName("f" + std::to_string(k) + ".dlx")), LogName("f" + std::to_string(k)));
  }
  // A key inside a name of its own digest gives no name of its own; inside another's it does.
  log.AppendNameRecord(kA, LogName(kA + "==hidden"));
  log.AppendNameRecord(kB, LogName(kA + "==seen"));
  EXPECT_EQ(log.ChooseFormerName(kA, LogName("hidden.dlx")), LogName("f0"));
  EXPECT_EQ(log.ChooseFormerName(kA, LogName(kA + "==hidden.dlx")), LogName(kA + "==hidden"));
  EXPECT_EQ(log.ChooseFormerName(kA, LogName("seen.dlx")), LogName("seen"));
  EXPECT_EQ(log.ChooseFormerName(kA, LogName("f39 (2).dlx")), LogName("f0"));
  NameLog whole(log.text());
  EXPECT_EQ(whole.ChooseFormerName(kA, LogName("f33.dlx")), LogName("f33"));
  EXPECT_EQ(whole.LookUpFormerNames(kA), LookUpFormerNamesByPattern(whole.text(), kA));
}

TEST(NameLog, AppendsThatCompleteARecordOfTheText) {
  // A log that ends in the middle of a record: the appended record closes it.
  NameLog log(kA + "==dangling");
  EXPECT_EQ(log.LookUpFormerName(kA), LogName());
  log.AppendNameRecord(kB, LogName("b.txt"));
  EXPECT_EQ(log.LookUpFormerName(kA), LogName("dangling" + kB + "==b.txt"));
  EXPECT_EQ(log.LookUpFormerName(kB), LogName("b.txt"));
  // A digest cut at the end, completed by the next record's text.
  NameLog cut(kA.substr(0, 20));
  cut.AppendNameRecord(kA.substr(20) + "==x", LogName("y"));
  EXPECT_EQ(cut.LookUpFormerNames(kA), LookUpFormerNamesByPattern(cut.text(), kA));
}

TEST(NameLog, TextThatIsNotADigestIsSearchedLiterally) {
  NameLog log("ABC==x" + kMarker);
  EXPECT_EQ(log.LookUpFormerName("ABC"), LogName("x"));
}

// Logs built from the pieces that make lookups hard: keys inside names, markers cut in two,
// line feeds, repeated digests, records cut short.
Text PathologicalLog(std::mt19937& random, const std::vector<Text>& digests) {
  const std::vector<Text> pieces = {
      "==",
      kMarker,
      "\r\n",
      "\n",
      "\r",
      "x",
      platform::SystemTextFromUtf8(u8"名字"),
      kMarker.substr(0, 3),
      kMarker.substr(3),
      "=",
      "a",
      "0",
  };
  Text log;
  int count = static_cast<int>(random() % 12);
  for (int n = 0; n < count; ++n) {
    switch (random() % 4) {
      case 0:
        log += NameRecord(digests[random() % digests.size()], LogName(pieces[random() % pieces.size()]));
        break;
      case 1:
        log += digests[random() % digests.size()] + "==";
        break;
      case 2:
        log += pieces[random() % pieces.size()];
        break;
      default:
        log += digests[random() % digests.size()].substr(0, random() % 33);
        break;
    }
  }
  return log;
}

// At most `most` bytes of the text, never half a double-byte character: names are whole texts.
Text WholeCharacters(const Text& text, std::size_t most) {
  std::size_t end = 0;
  while (end < text.size() && end + platform::CharacterLength(text, end) <= most)
    end += platform::CharacterLength(text, end);
  return text.substr(0, end);
}

TEST(NameLog, IndexAgreesWithThePatternSearchOnGeneratedLogs) {
  std::mt19937 random(20261215);
  const std::vector<Text> digests = {kA, kB, DigestText(Bytes{'c'})};
  for (int round = 0; round < 2000; ++round) {
    const Text start = PathologicalLog(random, digests);
    NameLog log(start);
    for (const Text& digest : digests) {
      ASSERT_EQ(log.LookUpFormerNames(digest), LookUpFormerNamesByPattern(log.text(), digest)) << "log: " << log.text();
    }
    // Appending keeps the index exact.
    for (int n = 0; n < 3; ++n) {
      log.AppendNameRecord(digests[random() % digests.size()],
                           LogName(WholeCharacters(PathologicalLog(random, digests), 8)));
      for (const Text& digest : digests) {
        ASSERT_EQ(log.LookUpFormerNames(digest), LookUpFormerNamesByPattern(log.text(), digest))
            << "log: " << log.text();
      }
    }
  }
}

}  // namespace
}  // namespace qerith
