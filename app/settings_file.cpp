#include "app/settings_file.h"

#include <string_view>

#include "common/system_texts.h"
#include "common/whole_file.h"
#include "common/durable_files.h"
#include "platform/encoding.h"
#include "platform/files.h"

namespace qerith {
namespace {

constexpr std::size_t kValueBufferSize = 10240;

struct Line {
  std::size_t begin;  // first byte of the line
  std::size_t end;    // the line end's first byte (or the text's end)
  std::size_t next;   // first byte after the line end
};

// The line that begins at `at`, before the text's end.
Line LineAt(const Text& text, std::size_t at) {
  const std::size_t lf = text.find('\n', at);
  const std::size_t next = lf == Text::npos ? text.size() : lf + 1;
  std::size_t end = lf == Text::npos ? text.size() : lf;
  if (end > at && text[end - 1] == '\r') --end;
  return {at, end, next};
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::string_view Part(const Text& text, std::size_t begin, std::size_t end) {
  return std::string_view(text).substr(begin, end - begin);
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t n = 0; n < a.size(); ++n) {
    char x = a[n], y = b[n];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Every search below stays within its line, so that reading a file costs what its lines hold
// and not their number times the file's size.

// The section name of a "[name]" line, up to the line's last "]" (or its end), trimmed; nullopt
// for other lines.
std::optional<std::string_view> SectionOf(const Text& text, const Line& line) {
  std::size_t at = line.begin;
  while (at < line.end && IsBlank(text[at])) ++at;
  if (at >= line.end || text[at] != '[') return std::nullopt;
  std::size_t close = line.end;
  while (close > at + 1 && text[close - 1] != ']') --close;
  close = close > at + 1 ? close - 1 : line.end;
  return Trim(Part(text, at + 1, close));
}

// The trimmed key of a "key=value" line, and where its value starts; nullopt for other lines.
std::optional<std::string_view> KeyOf(const Text& text, const Line& line, std::size_t* valueBegin) {
  std::size_t at = line.begin;
  while (at < line.end && IsBlank(text[at])) ++at;
  if (at >= line.end || text[at] == ';') return std::nullopt;
  const std::size_t equals = Part(text, at, line.end).find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  if (valueBegin != nullptr) *valueBegin = at + equals + 1;
  return Trim(Part(text, at, at + equals));
}

Text Unquoted(Text value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

// Skips characters with codes 1 to 32 at the start, as the reader of the system does.
Text WithoutLeadingControls(const Text& text) {
  std::size_t at = 0;
  while (at < text.size() && static_cast<unsigned char>(text[at]) >= 1 && static_cast<unsigned char>(text[at]) <= 32) {
    ++at;
  }
  return text.substr(at);
}

// What ends the text's last line before more lines follow it. A last line that ends in a
// carriage return alone reads as ended by it, so it only gets the line feed that makes it "\r\n";
// another "\r\n" after it would put that carriage return into the line's value.
std::string_view LineEndAfter(std::string_view text) {
  if (text.empty() || text.back() == '\n') return {};
  return text.back() == '\r' ? "\n" : "\r\n";
}

// The text with the bytes from `begin` to `end` replaced by `insert`, in one allocation.
Text Spliced(const Text& text, std::size_t begin, std::size_t end, std::string_view insert) {
  Text result;
  result.reserve(text.size() - (end - begin) + insert.size());
  result.append(text, 0, begin).append(insert).append(text, end, Text::npos);
  return result;
}

}  // namespace

std::optional<Text> ProfileValue(const Text& profile, const Text& section, const Text& key) {
  const std::string_view wantedSection = Trim(section);
  const std::string_view wantedKey = Trim(key);
  bool inSection = false;
  for (std::size_t at = 0; at < profile.size();) {
    const Line line = LineAt(profile, at);
    at = line.next;
    if (auto name = SectionOf(profile, line)) {
      inSection = SameName(*name, wantedSection);
      continue;
    }
    if (!inSection) continue;
    std::size_t valueBegin = 0;
    auto lineKey = KeyOf(profile, line, &valueBegin);
    if (lineKey && SameName(*lineKey, wantedKey)) return Unquoted(Text(Trim(Part(profile, valueBegin, line.end))));
  }
  return std::nullopt;
}

Text WithProfileValue(const Text& profile, const Text& section, const Text& key, const Text& value) {
  const Text wantedSection(Trim(section));
  const Text wantedKey(Trim(key));
  const Text entry = wantedKey + "=" + value;
  bool inSection = false;
  std::optional<std::size_t> insertAt;  // after the section's last key, or its header
  for (std::size_t at = 0; at < profile.size();) {
    const Line line = LineAt(profile, at);
    at = line.next;
    if (auto name = SectionOf(profile, line)) {
      if (inSection) break;
      inSection = SameName(*name, wantedSection);
      if (inSection) insertAt = line.next;
      continue;
    }
    if (!inSection) continue;
    auto lineKey = KeyOf(profile, line, nullptr);
    if (!lineKey) continue;
    if (SameName(*lineKey, wantedKey)) return Spliced(profile, line.begin, line.end, entry);
    insertAt = line.next;
  }
  if (insertAt) {
    const Text line = Text(LineEndAfter(Part(profile, 0, *insertAt))) + entry + "\r\n";
    return Spliced(profile, *insertAt, *insertAt, line);
  }
  const Text lines = Text(LineEndAfter(profile)) + "[" + wantedSection + "]\r\n" + entry + "\r\n";
  return Spliced(profile, profile.size(), profile.size(), lines);
}

Text ReadProfileString(const Text& file, const Text& section, const Text& key) {
  const Text path = WithoutLeadingControls(file);
  const Text wantedSection = WithoutLeadingControls(section);
  const Text wantedKey = WithoutLeadingControls(key);
  if (path.empty() || wantedSection.empty() || wantedKey.empty()) return Text();
  Text value =
      ProfileValue(BytesToText(ReadWholeFile(path, kProfileFileSizeLimit)), wantedSection, wantedKey).value_or(Text());
  if (value.size() >= kValueBufferSize) value.resize(kValueBufferSize - 1);
  return value;
}

bool WriteProfileString(const Text& file, const Text& section, const Text& key, const Text& value) {
  if (file.empty() || section.empty() || key.empty()) return false;
  Text current;
  if (platform::KindOfPath(file) != platform::PathKind::Missing) {
    auto bytes = ReadWholeFileChecked(file, kProfileFileSizeLimit);
    if (!bytes) return false;  // never replace a file that could not be read
    current = Text(bytes->begin(), bytes->end());
  }
  return WriteFileAtomically(file, WithProfileValue(current, section, key, value));
}

SettingsFile::SettingsFile(Text directory, Text section)
    : directory_(std::move(directory)), section_(std::move(section)) {}

Text SettingsFile::Path() const { return directory_ + platform::SystemTextFromUtf8(texts::kSettingsFileName); }

}  // namespace qerith
