#pragma once
// A regular-expression matcher: one search at a time, whose matches are then read by number.
// Failures give empty results (empty text, 0, false); nothing throws or shows a message.
#include <memory>
#include <vector>

#include "text/text.h"
#include "platform/regex_engine.h"

namespace qerith {

class PatternMatcher {
 public:
  // A matcher with no engine, no subject and no matches, ready on the calling thread.
  static PatternMatcher* Create();

  // Releases everything and frees the object.
  virtual void Destroy();
  // A new matcher sharing this one's engine and matches, with its own copy of the subject.
  virtual PatternMatcher* Copy() const;
  // Sets up a new engine with the pattern and options and runs it on the subject; true when
  // the run gave a collection of matches, also an empty one. With quoteSubstitution every
  // "#引号" of the pattern stands for a double quote.
  virtual bool Search(const Text& pattern, const Text& subject, bool caseSensitive = false, bool multiline = true,
                      bool global = true, bool quoteSubstitution = false);
  virtual void Reserved() {}
  virtual Text GetPattern() const;
  // The subject with the matches replaced (the engine's own replacement rules).
  virtual Text ReplaceAll(const Text& replacement) const;
  virtual int MatchCount() const;
  // Match n and group g count from 1; `position`, when given, receives the match's offset.
  virtual Text MatchText(int n, std::size_t* position = nullptr) const;
  virtual Text SubmatchText(int n, int g, std::size_t* position = nullptr) const;
  virtual int SubmatchCount() const;

 protected:
  PatternMatcher();
  virtual ~PatternMatcher();

 private:
  const platform::RegexMatch* Match(int n) const;

  std::shared_ptr<platform::RegexEngine> engine_;
  std::shared_ptr<const std::vector<platform::RegexMatch>> matches_;
  Text subject_;
};

}  // namespace qerith
