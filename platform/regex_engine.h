#pragma once
// A regular-expression engine with the dialect of the name lookup: lazy quantifiers, groups,
// "." never matching a line feed, and options for letter case, multi-line and global search.
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "text/text.h"

namespace qerith::platform {

struct RegexMatch {
  Text value;
  std::size_t firstIndex = 0;
  std::vector<Text> submatches;  // a group that took part in no match is empty
};

class RegexEngine {
 public:
  virtual ~RegexEngine() = default;
  virtual void SetOptions(bool ignoreCase, bool multiline, bool global) = 0;
  virtual void SetPattern(const Text& pattern) = 0;
  virtual Text Pattern() const = 0;
  // All matches (the first only unless global); nullopt when the pattern is refused.
  virtual std::optional<std::vector<RegexMatch>> Execute(const Text& subject) = 0;
  // The subject with the matches replaced; "$n", "$&", "$`", "$'" and "$$" are understood.
  virtual std::optional<Text> Replace(const Text& subject, const Text& replacement) = 0;
};

// Prepare and release the calling thread for engines (COM on Windows); calls pair up.
void EnterRegexThread();
void LeaveRegexThread();

// A new engine; nullptr when the system has none to offer.
std::unique_ptr<RegexEngine> CreateRegexEngine();

}  // namespace qerith::platform
