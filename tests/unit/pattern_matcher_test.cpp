// The pattern matcher: the dialect and options the name lookup relies on.
#include <gtest/gtest.h>

#include "common/system_texts.h"
#include "engine/pattern_matcher.h"
#include "platform/encoding.h"

namespace qerith {
namespace {

// Tests a regular-expression matcher that comes from a factory and must be ended with Destroy,
// which this holder does when a test leaves its scope, even through a failed assertion. Each test
// searches first and then reads the results from the same object, where a new search replaces the
// earlier ones. After pattern and subject come the switches for letter case, all matches,
// line-wise anchors and quote substitution, in that order.
struct Matcher {
  PatternMatcher* m = PatternMatcher::Create();
  ~Matcher() { m->Destroy(); }
  PatternMatcher* operator->() { return m; }
};

const Text kMarker(texts::kRecordEndMarker);

TEST(PatternMatcher, FirstGroupOfFirstMatch) {
  Matcher m;
  const Text log = "aaa==one" + kMarker + "\r\nbbb==two" + kMarker + "\r\naaa==three" + kMarker + "\r\n";
  EXPECT_TRUE(m->Search("aaa==(.*?)" + kMarker, log, true));
  // Matches and groups are numbered from 1, while the position read below is an offset from 0.
  EXPECT_EQ(m->MatchCount(), 2);
  EXPECT_EQ(m->SubmatchText(1, 1), "one");
  EXPECT_EQ(m->SubmatchText(2, 1), "three");
  EXPECT_EQ(m->SubmatchCount(), 1);
  EXPECT_EQ(m->MatchText(1), "aaa==one" + kMarker);
  std::size_t position = 99;
  EXPECT_EQ(m->MatchText(2, &position), "aaa==three" + kMarker);
  EXPECT_EQ(position, log.find("aaa==three"));
}

TEST(PatternMatcher, NoMatchGivesEmptyResults) {
  Matcher m;
  // True means that the pattern was accepted, not that anything matched.
  EXPECT_TRUE(m->Search("zzz==(.*?)" + kMarker, "aaa==one" + kMarker, true));
  EXPECT_EQ(m->MatchCount(), 0);
  EXPECT_EQ(m->SubmatchText(1, 1), "");
  EXPECT_EQ(m->MatchText(1), "");
  EXPECT_EQ(m->SubmatchCount(), 0);
  // Reads past the end give empty results too.
  EXPECT_EQ(m->SubmatchText(0, 1), "");
  EXPECT_EQ(m->SubmatchText(1, 5), "");
}

TEST(PatternMatcher, EmptySubjectGivesAnEmptyCollection) {
  Matcher m;
  EXPECT_TRUE(m->Search("a(b)", ""));
  EXPECT_EQ(m->MatchCount(), 0);
}

TEST(PatternMatcher, DotNeverCrossesALineFeed) {
  Matcher m;
  m->Search("aaa==(.*?)" + kMarker, "aaa==one\r\ntwo" + kMarker, true);
  EXPECT_EQ(m->MatchCount(), 0);
  // A carriage return alone is an ordinary character to the dot, so the group runs across it.
  m->Search("aaa==(.*?)" + kMarker, "aaa==one\rtwo" + kMarker, true);
  EXPECT_EQ(m->SubmatchText(1, 1), "one\rtwo");
}

TEST(PatternMatcher, LetterCaseOption) {
  Matcher m;
  m->Search("abc", "xABCx");  // caseSensitive left out: case is ignored
  EXPECT_EQ(m->MatchText(1), "ABC");
  m->Search("abc", "xABCx", true);
  EXPECT_EQ(m->MatchCount(), 0);
}

TEST(PatternMatcher, GlobalAndMultilineOptions) {
  Matcher m;
  m->Search("^b", "a\nb\nb", true, true, true);
  EXPECT_EQ(m->MatchCount(), 2);
  // Without line-wise anchors, ^ holds only at offset 0, where the subject has "a"; with them it
  // also holds at offsets 2 and 4.
  m->Search("^b", "a\nb\nb", true, false, true);
  EXPECT_EQ(m->MatchCount(), 0);
  m->Search("b", "bbb", true, true, false);
  EXPECT_EQ(m->MatchCount(), 1);
}

TEST(PatternMatcher, QuoteSubstitution) {
  Matcher m;
  const Text quote = platform::SystemTextFromUtf8(texts::kQuoteToken);
  // With the last switch on, each token in the pattern stands for a double quote, so the group
  // captures the word between the quotes.
  m->Search(quote + "(\\w+)" + quote, "say \"hello\" now", true, true, true, true);
  EXPECT_EQ(m->SubmatchText(1, 1), "hello");
  m->Search(quote + "x", "say \"x", true);  // without substitution the token is literal
  EXPECT_EQ(m->MatchCount(), 0);
  m->Search(quote + "x", "say " + quote + "x", true);
  EXPECT_EQ(m->MatchCount(), 1);
}

TEST(PatternMatcher, RefusedPatternAndPatternText) {
  Matcher m;
  EXPECT_EQ(m->GetPattern(), "");
  EXPECT_FALSE(m->Search("(unclosed", "subject"));
  EXPECT_EQ(m->MatchCount(), 0);
  EXPECT_TRUE(m->Search("a+", "caab"));
  EXPECT_EQ(m->GetPattern(), "a+");
}

TEST(PatternMatcher, ReplaceAllUsesGroupReferences) {
  Matcher m;
  m->Search("(\\w+)@(\\w+)", "x ann@home, bob@work", true);
  EXPECT_EQ(m->ReplaceAll("$2:$1"), "x home:ann, work:bob");
  // A second replacement starts again from the searched subject, not from the first result; $&
  // gives the whole match and $$ one dollar sign.
  EXPECT_EQ(m->ReplaceAll("[$&]$$"), "x [ann@home]$, [bob@work]$");
  // With the all-matches switch off, only the first "o" is replaced.
  m->Search("o", "foo", true, true, false);
  EXPECT_EQ(m->ReplaceAll("0"), "f0o");
}

TEST(PatternMatcher, CopySharesMatches) {
  Matcher m;
  m->Search("(a)", "a a", true);
  PatternMatcher* copy = m->Copy();
  EXPECT_EQ(copy->MatchCount(), 2);
  EXPECT_EQ(copy->SubmatchText(2, 1), "a");
  EXPECT_EQ(copy->GetPattern(), "(a)");
  // The copy needs its own Destroy, which must leave the original's matches readable.
  copy->Destroy();
  EXPECT_EQ(m->MatchCount(), 2);
}

}  // namespace
}  // namespace qerith
