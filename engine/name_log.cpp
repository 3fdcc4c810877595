#include "engine/name_log.h"

#include <algorithm>
#include <functional>
#include <string_view>

#include "common/system_texts.h"
#include "engine/name_log_codec.h"
#include "engine/pattern_matcher.h"

namespace qerith {
namespace {

constexpr std::size_t kDigestSize = 32;
constexpr std::size_t kKeySize = kDigestSize + 2;  // digest and "=="
const std::string_view kMarker = texts::kRecordEndMarker;

// The 32 lower-case hexadecimal digits of a digest as 16 bytes; false for any other text.
bool ParseDigest(std::string_view digits, std::array<std::uint64_t, 2>& key) {
  if (digits.size() != kDigestSize) return false;
  key = {0, 0};
  for (std::size_t n = 0; n < kDigestSize; ++n) {
    char c = digits[n];
    std::uint64_t value;
    if (c >= '0' && c <= '9') {
      value = static_cast<std::uint64_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      value = static_cast<std::uint64_t>(c - 'a' + 10);
    } else {
      return false;
    }
    key[n / 16] = key[n / 16] << 4 | value;
  }
  return true;
}

}  // namespace

NameLog::NameLog(Text text) : text_(std::move(text)) { IndexFrom(0); }

void NameLog::AppendNameRecord(const Text& digest, const LogName& name) {
  std::size_t old = text_.size();
  text_ += NameRecord(digest, name);
  IndexFrom(old);
}

void NameLog::IndexFrom(std::size_t old) {
  const char* t = text_.data();
  const std::string_view all(text_);
  for (std::size_t at = all.find('\n', old); at != std::string_view::npos; at = all.find('\n', at + 1)) {
    lineFeeds_.push_back(at);
  }
  // A marker or a key that straddles the old end was incomplete before; look again from
  // where such a one could begin. Neither can overlap another of its kind.
  for (std::size_t at = all.find(kMarker, old >= kMarker.size() ? old - kMarker.size() + 1 : 0);
       at != std::string_view::npos; at = all.find(kMarker, at + 1)) {
    markers_.push_back(at);
  }
  const std::size_t firstKey = old >= kKeySize ? old - kKeySize + 1 : 0;
  for (std::size_t equals = all.find("==", firstKey + kDigestSize); equals != std::string_view::npos;
       equals = all.find("==", equals + 1)) {
    const std::size_t at = equals - kDigestSize;
    DigestKey key;
    if (ParseDigest(std::string_view(t + at, kDigestSize), key)) openKeys_.push_back({key, at});
  }
  DecideOpenKeys();
}

void NameLog::DecideOpenKeys() {
  // The pattern search takes, from the start of the text, the first key whose marker follows
  // on the same line, then searches on after that marker. A key is therefore decided once the
  // text holds a marker or a line feed after it; until then every later key waits as well.
  std::size_t decided = 0;
  if (openKeys_.empty()) return;
  // Keys come in text order, so the next marker and line feed only ever move forward.
  const std::size_t firstName = openKeys_.front().start + kKeySize;
  auto marker = std::lower_bound(markers_.begin(), markers_.end(), firstName);
  auto lineFeed = std::lower_bound(lineFeeds_.begin(), lineFeeds_.end(), firstName);
  for (; decided < openKeys_.size(); ++decided) {
    const OpenKey& open = openKeys_[decided];
    const std::size_t nameStart = open.start + kKeySize;
    while (marker != markers_.end() && *marker < nameStart) ++marker;
    while (lineFeed != lineFeeds_.end() && *lineFeed < nameStart) ++lineFeed;
    const bool lineEnds = lineFeed != lineFeeds_.end() && (marker == markers_.end() || *lineFeed < *marker);
    if (lineEnds) continue;               // cut from any marker: never a record
    if (marker == markers_.end()) break;  // the text ends before its record does
    if (names_.Count(open.key) > 0 && open.start < NameEnd(names_.Last(open.key)) + kMarker.size()) {
      continue;  // inside the name found before, where the search does not look again
    }
    AddName(open.key, nameStart);
  }
  openKeys_.erase(openKeys_.begin(), openKeys_.begin() + static_cast<std::ptrdiff_t>(decided));
}

namespace {

constexpr std::size_t kBusyDigest = 8;  // names of one digest beyond which they are hashed

std::size_t NameHash(const std::array<std::uint64_t, 2>& key, std::string_view name) {
  return std::hash<std::string_view>()(name) ^ static_cast<std::size_t>(key[0] * 0x9E3779B97F4A7C15ull ^ key[1]);
}

}  // namespace

void NameLog::AddName(const DigestKey& key, std::size_t nameStart) {
  names_.Add(key, nameStart);
  auto hashName = [&](std::size_t start) {
    busyNames_.emplace(NameHash(key, std::string_view(text_).substr(start, NameEnd(start) - start)), start);
    return true;
  };
  const std::size_t count = names_.Count(key);
  if (count == kBusyDigest) {
    names_.ForEach(key, hashName);
  } else if (count > kBusyDigest) {
    hashName(nameStart);
  }
}

std::size_t NameLog::NameEnd(std::size_t nameStart) const {
  return *std::lower_bound(markers_.begin(), markers_.end(), nameStart);
}

LogName NameLog::NameAt(std::size_t nameStart) const {
  return LogName(text_.substr(nameStart, NameEnd(nameStart) - nameStart));
}

bool NameLog::HasName(const DigestKey& key, const Text& name) const {
  const std::string_view text(text_);
  auto is = [&](std::size_t start) { return text.substr(start, NameEnd(start) - start) == name; };
  if (names_.Count(key) < kBusyDigest) {
    bool found = false;
    names_.ForEach(key, [&](std::size_t start) {
      found = is(start);
      return !found;
    });
    return found;
  }
  auto [first, last] = busyNames_.equal_range(NameHash(key, name));
  for (auto it = first; it != last; ++it) {
    DigestKey owner;
    if (ParseDigest(text.substr(it->second - kKeySize, kDigestSize), owner) && owner == key && is(it->second)) {
      return true;
    }
  }
  return false;
}

std::vector<LogName> NameLog::LookUpFormerNames(const Text& digest) const {
  std::vector<LogName> names;
  DigestKey key;
  // Only digests are indexed; any other text is searched for the slow way.
  if (!ParseDigest(digest, key)) return LookUpFormerNamesByPattern(text_, digest);
  names_.ForEach(key, [&](std::size_t start) {
    names.push_back(NameAt(start));
    return true;
  });
  return names;
}

LogName NameLog::LookUpFormerName(const Text& digest) const {
  DigestKey key;
  if (!ParseDigest(digest, key)) {
    std::vector<LogName> names = LookUpFormerNamesByPattern(text_, digest);
    return names.empty() ? LogName() : names.front();
  }
  return names_.Count(key) == 0 ? LogName() : NameAt(names_.First(key));
}

LogName NameLog::ChooseFormerName(const Text& digest, const LogName& encryptedFileName) const {
  // ".dlx" is the same bytes in the log's code page as in the system's.
  const Text extension(texts::kEncryptedExtension);
  const Text& encrypted = encryptedFileName.bytes();
  const bool hasOwnName = EndsWith(encrypted, extension);
  const LogName own(hasOwnName ? encrypted.substr(0, encrypted.size() - extension.size()) : Text());
  DigestKey key;
  if (!ParseDigest(digest, key)) {
    std::vector<LogName> names = LookUpFormerNamesByPattern(text_, digest);
    if (names.empty()) return LogName();
    if (hasOwnName && std::find(names.begin(), names.end(), own) != names.end()) return own;
    return names.front();
  }
  if (names_.Count(key) == 0) return LogName();
  if (hasOwnName && HasName(key, own.bytes())) return own;
  return NameAt(names_.First(key));
}

std::vector<LogName> LookUpFormerNamesByPattern(const Text& log, const Text& digest) {
  std::vector<LogName> names;
  PatternMatcher* matcher = PatternMatcher::Create();
  const Text pattern = digest + "==(.*?)" + Text(kMarker);
  if (matcher->Search(pattern, log, true)) {
    for (int n = 1; n <= matcher->MatchCount(); ++n) names.emplace_back(matcher->SubmatchText(n, 1));
  }
  matcher->Destroy();
  return names;
}

}  // namespace qerith
