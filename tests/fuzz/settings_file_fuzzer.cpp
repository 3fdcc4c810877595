// The settings file's reader and writer on any profile text.
//
// Property of a write, WithProfileValue(profile, section, key, value), for a key that the
// program could write (not empty after trimming blanks, no "=", not starting with "[" or ";")
// and a section, key and value without line ends:
//   1. reading the key of the section afterwards gives the value (trimmed and unquoted, as
//      every value is read);
//   2. every other section and key reads as before: for any section S and key K that do not
//      both name the written ones (compared as the reader compares them), the value read is
//      the same before and after, also when it was missing before.
// Values with line ends are outside this: they would start new lines of their own.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/settings_file.h"

namespace {

using qerith::Text;

void Check(bool condition) {
  if (!condition) std::abort();
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

Text Trimmed(const Text& text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(const Text& a, const Text& b) {
  const Text x = Trimmed(a), y = Trimmed(b);
  if (x.size() != y.size()) return false;
  for (std::size_t n = 0; n < x.size(); ++n) {
    if (Lower(x[n]) != Lower(y[n])) return false;
  }
  return true;
}

bool HasLineEnd(const Text& text) { return text.find_first_of("\r\n") != Text::npos; }

Text ReadBack(const Text& value) {
  Text trimmed = Trimmed(value);
  if (trimmed.size() >= 2 && (trimmed.front() == '"' || trimmed.front() == '\'') && trimmed.back() == trimmed.front()) {
    return trimmed.substr(1, trimmed.size() - 2);
  }
  return trimmed;
}

// Section and key names that the profile may hold: the text of each line before its "=" and
// between its "[" and "]", taken roughly; the property must hold for any names.
void NamesOf(const Text& profile, std::vector<Text>& sections, std::vector<Text>& keys) {
  std::size_t at = 0;
  while (at <= profile.size() && sections.size() < 64) {
    std::size_t lf = profile.find('\n', at);
    const Text line = profile.substr(at, lf == Text::npos ? Text::npos : lf - at);
    std::size_t open = line.find('['), close = line.rfind(']');
    if (open != Text::npos) {
      sections.push_back(line.substr(open + 1, close != Text::npos && close > open ? close - open - 1 : Text::npos));
    }
    std::size_t equals = line.find('=');
    if (equals != Text::npos) keys.push_back(line.substr(0, equals));
    if (lf == Text::npos) break;
    at = lf + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const Text section = in.ConsumeRandomLengthString(48);
  const Text key = in.ConsumeRandomLengthString(48);
  const Text value = in.ConsumeRandomLengthString(48);
  const Text profile = in.ConsumeRemainingBytesAsString();

  (void)qerith::ProfileValue(profile, section, key);
  const Text written = qerith::WithProfileValue(profile, section, key, value);

  const Text trimmedKey = Trimmed(key);
  const bool writable = !trimmedKey.empty() && trimmedKey.find('=') == Text::npos && trimmedKey[0] != '[' &&
                        trimmedKey[0] != ';' && !HasLineEnd(section) && !HasLineEnd(key) && !HasLineEnd(value);
  if (!writable) return 0;

  Check(qerith::ProfileValue(written, section, key) == ReadBack(value));

  std::vector<Text> sections = {section, "", "a"}, keys = {key, "a"};
  NamesOf(profile, sections, keys);
  for (const Text& s : sections) {
    for (const Text& k : keys) {
      if (SameName(s, section) && SameName(k, key)) continue;
      Check(qerith::ProfileValue(profile, s, k) == qerith::ProfileValue(written, s, k));
    }
  }
  return 0;
}
