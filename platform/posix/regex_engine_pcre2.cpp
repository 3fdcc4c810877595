// The pattern engine on Linux: PCRE2 on bytes. Log texts mix UTF-8 names with the record
// marker's fixed bytes, so the subject is never checked as UTF-8 and no byte is refused.
#include "platform/regex_engine.h"

// Must stand before the include: it makes the unsuffixed pcre2 names mean the 8-bit library, whose
// offsets count bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace qerith::platform {
namespace {

struct CodeDeleter {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
struct CompileContextDeleter {
  void operator()(pcre2_compile_context* context) const { pcre2_compile_context_free(context); }
};

// Holds only the pattern and the options. Each Execute compiles them anew, so a setter takes
// effect at the next call and a bad pattern shows up there, not in SetPattern.
class Pcre2Engine final : public RegexEngine {
 public:
  void SetOptions(bool ignoreCase, bool multiline, bool global) override {
    ignoreCase_ = ignoreCase;
    multiline_ = multiline;
    global_ = global;
  }
  void SetPattern(const Text& pattern) override { pattern_ = pattern; }
  Text Pattern() const override { return pattern_; }

  std::optional<std::vector<RegexMatch>> Execute(const Text& subject) override {
    std::unique_ptr<pcre2_code, CodeDeleter> code = Compile();
    if (!code) return std::nullopt;
    // Sized from the pattern, so the offset vector has a pair for the whole match and one for
    // every group.
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(pcre2_match_data_create_from_pattern(code.get(), nullptr));
    if (!data) return std::nullopt;
    std::vector<RegexMatch> matches;
    auto* bytes = reinterpret_cast<PCRE2_SPTR>(subject.data());
    PCRE2_SIZE start = 0;
    std::uint32_t options = 0;
    // The end itself is a valid start, since a pattern such as "a*" can match empty there.
    while (start <= subject.size()) {
      int rc = pcre2_match(code.get(), bytes, subject.size(), start, options, data.get(), nullptr);
      // With options set, this failure only means that no non-empty match begins at start. Global
      // "a*" on "baac" matches empty at 0, is refused there, steps to 1, finds "aa", then matches
      // empty at 3 and at 4, where the search ends.
      if (rc == PCRE2_ERROR_NOMATCH) {
        if (options == 0) break;
        // An empty match was refused here: step one byte and search on.
        if (start >= subject.size()) break;
        ++start;
        options = 0;
        continue;
      }
      if (rc < 0) break;  // a matching limit: keep what was found so far
      PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
      // The count comes from the pattern rather than from rc, which leaves out trailing groups
      // that took no part. Group n is thus at submatches[n - 1] in every match.
      std::uint32_t groups = pcre2_get_ovector_count(data.get());
      RegexMatch match;
      match.value = subject.substr(ovector[0], ovector[1] - ovector[0]);
      match.firstIndex = ovector[0];
      for (std::uint32_t g = 1; g < groups; ++g) {
        PCRE2_SIZE from = ovector[2 * g];
        PCRE2_SIZE to = ovector[2 * g + 1];
        // An unset group has no usable offsets, so it must not reach substr.
        match.submatches.push_back(from == PCRE2_UNSET ? Text() : subject.substr(from, to - from));
      }
      matches.push_back(std::move(match));
      if (!global_) break;
      start = ovector[1];
      // After an empty match, look for a non-empty one at the same place first.
      options = ovector[0] == ovector[1] ? (PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED) : 0;
    }
    return matches;
  }

  std::optional<Text> Replace(const Text& subject, const Text& replacement) override {
    auto matches = Execute(subject);
    if (!matches) return std::nullopt;
    Text out;
    // End of the last match in the subject. Matches come in ascending order without overlap, so
    // each gap is copied once: replacing "-" by "[$&]" in "a-b" gives "a", "[-]", "b".
    std::size_t copied = 0;
    for (const RegexMatch& match : *matches) {
      out.append(subject, copied, match.firstIndex - copied);
      AppendReplacement(out, replacement, match, subject);
      copied = match.firstIndex + match.value.size();
    }
    out.append(subject, copied, Text::npos);
    return out;
  }

 private:
  std::unique_ptr<pcre2_code, CodeDeleter> Compile() const {
    std::unique_ptr<pcre2_compile_context, CompileContextDeleter> context(pcre2_compile_context_create(nullptr));
    if (!context) return nullptr;
    // Fixes the line end whatever default the library was built with: "." then refuses only a line
    // feed, and a carriage return is an ordinary character.
    pcre2_set_newline(context.get(), PCRE2_NEWLINE_LF);
    std::uint32_t options = 0;
    if (ignoreCase_) options |= PCRE2_CASELESS;
    if (multiline_) options |= PCRE2_MULTILINE;
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern_.data()), pattern_.size(), options, &error,
                                     &offset, context.get());
    // Null when the pattern was refused, which Execute turns into nullopt; the error code and
    // offset are dropped.
    return std::unique_ptr<pcre2_code, CodeDeleter>(code);
  }

  // "$1" to "$99" for groups, "$&" for the match, "$`" and "$'" for the text before and after
  // it, "$$" for a dollar sign; anything else stands for itself.
  static void AppendReplacement(Text& out, const Text& replacement, const RegexMatch& match, const Text& subject) {
    for (std::size_t i = 0; i < replacement.size(); ++i) {
      char c = replacement[i];
      if (c != '$' || i + 1 >= replacement.size()) {
        out += c;
        continue;
      }
      char next = replacement[i + 1];
      if (next == '$') {
        out += '$';
        ++i;
      } else if (next == '&') {
        out += match.value;
        ++i;
      } else if (next == '`') {
        // Taken from the original subject, not from out, so earlier replacements do not show in
        // it.
        out.append(subject, 0, match.firstIndex);
        ++i;
      } else if (next == '\'') {
        out.append(subject, match.firstIndex + match.value.size(), Text::npos);
        ++i;
      } else if (next >= '0' && next <= '9') {
        std::size_t group = static_cast<std::size_t>(next - '0');
        std::size_t used = 1;
        if (i + 2 < replacement.size() && replacement[i + 2] >= '0' && replacement[i + 2] <= '9') {
          std::size_t two = group * 10 + static_cast<std::size_t>(replacement[i + 2] - '0');
          // Two digits count only if that group exists. With 3 groups "$12" is group 1 followed by
          // "2"; with 12 groups it is group 12, and "$01" is group 1.
          if (two >= 1 && two <= match.submatches.size()) {
            group = two;
            used = 2;
          }
        }
        if (group >= 1 && group <= match.submatches.size()) {
          out += match.submatches[group - 1];
          i += used;
        } else {
          // No such group, as with "$0": only the dollar sign is written here, and the next rounds
          // copy the digits as plain text.
          out += c;
        }
      } else {
        out += c;
      }
    }
  }

  Text pattern_;
  bool ignoreCase_ = false;
  bool multiline_ = false;
  bool global_ = false;
};

}  // namespace

// PCRE2 needs no setup per thread, so the pair does nothing here.
void EnterRegexThread() {}
void LeaveRegexThread() {}

std::unique_ptr<RegexEngine> CreateRegexEngine() { return std::make_unique<Pcre2Engine>(); }

}  // namespace qerith::platform
