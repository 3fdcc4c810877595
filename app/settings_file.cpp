#include "app/settings_file.h"

#include <string_view>
#include <vector>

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

std::vector<Line> SplitLines(const Text& text) {
  std::vector<Line> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t lf = text.find('\n', at);
    std::size_t next = lf == Text::npos ? text.size() : lf + 1;
    std::size_t end = lf == Text::npos ? text.size() : lf;
    if (end > at && text[end - 1] == '\r') --end;
    lines.push_back({at, end, next});
    at = next;
  }
  return lines;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

Text Trim(const Text& text, std::size_t begin, std::size_t end) {
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

bool SameName(const Text& a, const Text& b) {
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

// The section name of a "[name]" line, up to the line's last "]" (or its end); nullopt for
// other lines.
std::optional<Text> SectionOf(const Text& text, const Line& line) {
  std::size_t at = line.begin;
  while (at < line.end && IsBlank(text[at])) ++at;
  if (at >= line.end || text[at] != '[') return std::nullopt;
  std::size_t close = line.end;
  while (close > at + 1 && text[close - 1] != ']') --close;
  close = close > at + 1 ? close - 1 : line.end;
  return Trim(text, at + 1, close);
}

// The key of a "key=value" line, and where its value starts; nullopt for other lines.
std::optional<Text> KeyOf(const Text& text, const Line& line, std::size_t* valueBegin) {
  std::size_t at = line.begin;
  while (at < line.end && IsBlank(text[at])) ++at;
  if (at >= line.end || text[at] == ';') return std::nullopt;
  const std::string_view rest(text.data() + at, line.end - at);
  const std::size_t equals = rest.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  if (valueBegin != nullptr) *valueBegin = at + equals + 1;
  return Trim(text, at, at + equals);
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

// Ends the text's last line before more lines follow it. A last line that ends in a carriage
// return alone reads as ended by it, so it only gets the line feed that makes it "\r\n";
// another "\r\n" after it would put that carriage return into the line's value.
void EndLastLine(Text& text) {
  if (text.empty() || text.back() == '\n') return;
  text += text.back() == '\r' ? "\n" : "\r\n";
}

}  // namespace

std::optional<Text> ProfileValue(const Text& profile, const Text& section, const Text& key) {
  bool inSection = false;
  for (const Line& line : SplitLines(profile)) {
    if (auto name = SectionOf(profile, line)) {
      inSection = SameName(*name, Trim(section, 0, section.size()));
      continue;
    }
    std::size_t valueBegin = 0;
    auto lineKey = KeyOf(profile, line, &valueBegin);
    if (inSection && lineKey && SameName(*lineKey, Trim(key, 0, key.size()))) {
      return Unquoted(Trim(profile, valueBegin, line.end));
    }
  }
  return std::nullopt;
}

Text WithProfileValue(const Text& profile, const Text& section, const Text& key, const Text& value) {
  const Text wantedSection = Trim(section, 0, section.size());
  const Text wantedKey = Trim(key, 0, key.size());
  const Text entry = wantedKey + "=" + value;
  const std::vector<Line> lines = SplitLines(profile);
  bool inSection = false;
  std::optional<std::size_t> insertAt;  // after the section's last key, or its header
  for (const Line& line : lines) {
    if (auto name = SectionOf(profile, line)) {
      if (inSection) break;
      inSection = SameName(*name, wantedSection);
      if (inSection) insertAt = line.next;
      continue;
    }
    if (!inSection) continue;
    auto lineKey = KeyOf(profile, line, nullptr);
    if (!lineKey) continue;
    if (SameName(*lineKey, wantedKey)) {
      return profile.substr(0, line.begin) + entry + profile.substr(line.end);
    }
    insertAt = line.next;
  }
  Text before = profile;
  if (insertAt) {
    Text head = profile.substr(0, *insertAt);
    EndLastLine(head);
    return head + entry + "\r\n" + profile.substr(*insertAt);
  }
  EndLastLine(before);
  return before + "[" + wantedSection + "]\r\n" + entry + "\r\n";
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
