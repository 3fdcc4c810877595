// The "VBScript.RegExp" engine behind the pattern matcher: the name lookup on logs in the
// ANSI code page, byte positions, the options, and COM set up and torn down per matcher.
#include <gtest/gtest.h>

#include <thread>

#include "common/md5.h"
#include "common/system_texts.h"
#include "engine/pattern_matcher.h"
#include "platform/encoding.h"
#include "platform/regex_engine.h"
#include "platform/win32/windows_api.h"

#include <objbase.h>

namespace qerith {
namespace {

struct Matcher {
  PatternMatcher* m = PatternMatcher::Create();
  ~Matcher() { m->Destroy(); }
  PatternMatcher* operator->() { return m; }
};

const Text kMarker(texts::kRecordEndMarker);

Text Native(Utf8View utf8) { return platform::SystemTextFromUtf8(utf8); }

Text Record(const Text& digest, const Text& name) { return digest + "==" + name + kMarker + "\r\n"; }

TEST(VbScriptEngine, TheEngineIsThere) {
  platform::EnterRegexThread();
  EXPECT_NE(platform::CreateRegexEngine(), nullptr) << "VBScript.RegExp is not registered";
  platform::LeaveRegexThread();
}

TEST(VbScriptEngine, LooksANameUpByItsDigest) {
  const Text a = DigestText(Bytes{'a'});
  const Text b = DigestText(Bytes{'b'});
  const Text report = Native(u8"报告 (最终).txt");  // brackets and a blank are only text here
  const Text log = Record(b, "other.txt") + Record(a, report) + Record(a, "later.txt");
  Matcher m;
  m->Search(a + "==(.*?)" + kMarker, log, true);
  EXPECT_EQ(m->SubmatchText(1, 1), report);
  EXPECT_EQ(m->MatchCount(), 2);
  EXPECT_EQ(m->SubmatchText(2, 1), "later.txt");
  EXPECT_EQ(m->SubmatchCount(), 1);
  m->Search(DigestText(Bytes{'c'}) + "==(.*?)" + kMarker, log, true);
  EXPECT_EQ(m->SubmatchText(1, 1), "");
}

TEST(VbScriptEngine, PositionsCountBytesOfTheSubject) {
  const Text before = Native(u8"名字=");  // two double-byte characters in code page 936
  Matcher m;
  m->Search("x(y)", before + "xy" + before + "xy", true);
  ASSERT_EQ(m->MatchCount(), 2);
  std::size_t position = 0;
  EXPECT_EQ(m->MatchText(2, &position), "xy");
  EXPECT_EQ(position, 2 * before.size() + 2);
  m->SubmatchText(1, 1, &position);
  EXPECT_EQ(position, before.size());
}

TEST(VbScriptEngine, TheDotStopsAtALineFeedOnly) {
  Matcher m;
  m->Search("k==(.*?)" + kMarker, "k==one\ntwo" + kMarker, true);
  EXPECT_EQ(m->MatchCount(), 0);
  m->Search("k==(.*?)" + kMarker, "k==one\rtwo" + kMarker, true);
  EXPECT_EQ(m->SubmatchText(1, 1), "one\rtwo");
  // Escaped dots and dots in a class are plain dots.
  m->Search("a\\.b", "axb a.b", true);
  EXPECT_EQ(m->MatchCount(), 1);
  m->Search("[.]", "a\nb.", true);
  EXPECT_EQ(m->MatchText(1), ".");
  // The pattern reads back as it was set.
  EXPECT_EQ(m->GetPattern(), "[.]");
}

TEST(VbScriptEngine, LetterCaseAndEmptySubjects) {
  Matcher m;
  EXPECT_TRUE(m->Search("report", "REPORT.TXT"));
  EXPECT_EQ(m->MatchText(1), "REPORT");
  EXPECT_TRUE(m->Search("report", "REPORT.TXT", true));
  EXPECT_EQ(m->MatchCount(), 0);
  EXPECT_TRUE(m->Search("a(b)", ""));
  EXPECT_EQ(m->MatchCount(), 0);
  EXPECT_EQ(m->SubmatchText(1, 1), "");
}

TEST(VbScriptEngine, QuoteTokensBecomeQuotes) {
  const Text quote = Native(texts::kQuoteToken);
  Matcher m;
  m->Search(quote + "(\\w+)" + quote, "say \"hello\" now", true, true, true, true);
  EXPECT_EQ(m->SubmatchText(1, 1), "hello");
  m->Search(quote + "x", "say " + quote + "x", true);
  EXPECT_EQ(m->MatchCount(), 1);
}

TEST(VbScriptEngine, RefusedPatternsAndReplacement) {
  Matcher m;
  EXPECT_FALSE(m->Search("(unclosed", "subject"));
  EXPECT_EQ(m->MatchCount(), 0);
  EXPECT_TRUE(m->Search("(\\w+)@(\\w+)", Native(u8"甲 a@b c@d")));
  EXPECT_EQ(m->ReplaceAll("$2@$1"), Native(u8"甲 b@a d@c"));
  EXPECT_TRUE(m->Search("b", "abcb", true, true, false));
  EXPECT_EQ(m->ReplaceAll("[$&]"), "a[b]cb");
}

// A thread whose COM is set up otherwise (multi-threaded) keeps it when a matcher ends.
TEST(VbScriptEngine, AMatcherUndoesOnlyTheComSetUpItDid) {
  bool found = false;
  HRESULT afterwards = E_FAIL;
  std::thread worker([&] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    {
      Matcher m;  // CoInitialize fails here: the thread is multi-threaded already
      m->Search("b(c)", "abc", true);
      found = m->SubmatchText(1, 1) == "c";
    }
    afterwards = CoInitializeEx(nullptr, COINIT_MULTITHREADED);  // S_FALSE: still set up
    CoUninitialize();
    CoUninitialize();
  });
  worker.join();
  EXPECT_TRUE(found);
  EXPECT_EQ(afterwards, S_FALSE);
}

}  // namespace
}  // namespace qerith
