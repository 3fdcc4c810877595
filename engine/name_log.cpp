#include "engine/name_log.h"

#include <algorithm>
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
bool ParseDigest(std::string_view digits, DigestPositions::Key& key) {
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

void NameLog::AppendNameRecord(const Text& digest, const Text& name) {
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
  for (std::size_t eq = all.find("==", firstKey + kDigestSize); eq != std::string_view::npos;
       eq = all.find("==", eq + 1)) {
    const std::size_t at = eq - kDigestSize;
    DigestPositions::Key key;
    if (ParseDigest(std::string_view(t + at, kDigestSize), key)) starts_.Add(key, at);
  }
}

std::vector<Text> NameLog::LookUpFormerNames(const Text& digest) const {
  std::vector<Text> names;
  DigestPositions::Key key;
  // Only digests are indexed; any other text is searched for the slow way.
  if (!ParseDigest(digest, key)) return LookUpFormerNamesByPattern(text_, digest);
  std::size_t searchFrom = 0;
  starts_.ForEach(key, [&](std::size_t start) {
    if (start < searchFrom) return true;
    std::size_t nameStart = start + kKeySize;
    auto marker = std::lower_bound(markers_.begin(), markers_.end(), nameStart);
    if (marker == markers_.end()) return false;  // no marker after this key, nor after later ones
    auto lineFeed = std::lower_bound(lineFeeds_.begin(), lineFeeds_.end(), nameStart);
    if (lineFeed != lineFeeds_.end() && *lineFeed < *marker) return true;
    names.push_back(text_.substr(nameStart, *marker - nameStart));
    searchFrom = *marker + kMarker.size();
    return true;
  });
  return names;
}

Text NameLog::LookUpFormerName(const Text& digest) const {
  std::vector<Text> names = LookUpFormerNames(digest);
  return names.empty() ? Text() : names.front();
}

Text NameLog::ChooseFormerName(const Text& digest, const Text& encryptedFileName) const {
  std::vector<Text> names = LookUpFormerNames(digest);
  if (names.empty()) return Text();
  const Text extension(texts::kEncryptedExtension);
  if (EndsWith(encryptedFileName, extension)) {
    const Text own = encryptedFileName.substr(0, encryptedFileName.size() - extension.size());
    for (const Text& name : names) {
      if (name == own) return name;
    }
  }
  return names.front();
}

std::vector<Text> LookUpFormerNamesByPattern(const Text& log, const Text& digest) {
  std::vector<Text> names;
  PatternMatcher* matcher = PatternMatcher::Create();
  const Text pattern = digest + "==(.*?)" + Text(kMarker);
  if (matcher->Search(pattern, log, true)) {
    for (int n = 1; n <= matcher->MatchCount(); ++n) names.push_back(matcher->SubmatchText(n, 1));
  }
  matcher->Destroy();
  return names;
}

}  // namespace qerith
