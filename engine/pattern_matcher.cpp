/*
 * Runs one pattern over a subject and keeps the engine, the matches and the subject for the
 * readers that follow. Search replaces all three; GetPattern and ReplaceAll then need just the
 * engine, while the numbered readers go through Match. Objects come from Create or Copy, and each
 * must end with its own Destroy.
 */
#include "engine/pattern_matcher.h"

#include "common/system_texts.h"
#include "platform/encoding.h"

namespace qerith {

PatternMatcher::PatternMatcher() { platform::EnterRegexThread(); }

PatternMatcher::~PatternMatcher() = default;

PatternMatcher* PatternMatcher::Create() { return new PatternMatcher(); }

void PatternMatcher::Destroy() {
  // Engine and matches are let go before the thread leaves the regex system; left to the
  // destructor, they would go after it.
  engine_.reset();
  matches_.reset();
  subject_.clear();
  platform::LeaveRegexThread();
  delete this;
}

PatternMatcher* PatternMatcher::Copy() const {
  auto* copy = new PatternMatcher();
  // Sharing is enough, as a later Search on either object sets up a new engine and leaves the
  // other's results alone.
  copy->engine_ = engine_;
  copy->matches_ = matches_;
  copy->subject_ = subject_;
  return copy;
}

bool PatternMatcher::Search(const Text& pattern, const Text& subject, bool caseSensitive, bool multiline, bool global,
                            bool quoteSubstitution) {
  engine_.reset();
  matches_.reset();
  engine_ = platform::CreateRegexEngine();
  subject_ = subject;
  if (!engine_) return false;
  engine_->SetOptions(!caseSensitive, multiline, global);
  Text effective;
  if (quoteSubstitution) {
    const Text token = platform::SystemTextFromUtf8(texts::kQuoteToken);
    std::size_t copied = 0;
    // Searching resumes behind each token, so x#引号y becomes x"y and the inserted quote is not
    // scanned again.
    for (std::size_t at = pattern.find(token); at != Text::npos; at = pattern.find(token, copied)) {
      effective.append(pattern, copied, at - copied);
      effective += '"';
      copied = at + token.size();
    }
    effective.append(pattern, copied, Text::npos);
  } else {
    effective = pattern;
  }
  engine_->SetPattern(effective);
  auto matches = engine_->Execute(subject_);
  // After a failed run the engine and subject remain, but the match count is 0.
  if (!matches) return false;
  matches_ = std::make_shared<const std::vector<platform::RegexMatch>>(std::move(*matches));
  return true;
}

Text PatternMatcher::GetPattern() const { return engine_ ? engine_->Pattern() : Text(); }

Text PatternMatcher::ReplaceAll(const Text& replacement) const {
  if (!engine_) return Text();
  return engine_->Replace(subject_, replacement).value_or(Text());
}

int PatternMatcher::MatchCount() const { return matches_ ? static_cast<int>(matches_->size()) : 0; }

const platform::RegexMatch* PatternMatcher::Match(int n) const {
  // Testing n < 1 first keeps a negative number from becoming a huge index.
  if (!matches_ || n < 1 || static_cast<std::size_t>(n) > matches_->size()) return nullptr;
  return &(*matches_)[static_cast<std::size_t>(n - 1)];
}

Text PatternMatcher::MatchText(int n, std::size_t* position) const {
  const platform::RegexMatch* match = Match(n);
  // `position` is left untouched when there is no such match.
  if (match == nullptr) return Text();
  if (position != nullptr) *position = match->firstIndex;
  return match->value;
}

Text PatternMatcher::SubmatchText(int n, int g, std::size_t* position) const {
  const platform::RegexMatch* match = Match(n);
  if (match == nullptr || g < 1 || static_cast<std::size_t>(g) > match->submatches.size()) return Text();
  if (position != nullptr) *position = match->firstIndex;
  return match->submatches[static_cast<std::size_t>(g - 1)];
}

// Counted on the first match, so it is 0 without matches even if the pattern has groups.
int PatternMatcher::SubmatchCount() const {
  const platform::RegexMatch* match = Match(1);
  return match == nullptr ? 0 : static_cast<int>(match->submatches.size());
}

}  // namespace qerith
