#include "app/hand_over_message.h"

#include <algorithm>
#include <string_view>

#include "platform/paths.h"

namespace qerith {
namespace {

// The version changes with the answers: a window or a program that speaks another refuses the
// message, and the program then becomes a window itself.
constexpr std::string_view kMagic = "QERITH-PATHS 2\n";
constexpr std::size_t kNumberSize = 4;

void PutNumber(std::string& out, std::uint32_t n) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((n >> shift) & 0xFF));
}

}  // namespace

std::string HandOverMessage(const std::vector<Text>& paths) {
  if (paths.empty() || paths.size() > kHandOverMostPaths) return {};
  std::string message(kMagic);
  PutNumber(message, static_cast<std::uint32_t>(paths.size()));
  for (const Text& path : paths) {
    if (path.empty() || path.size() > kHandOverLongestPath) return {};
    PutNumber(message, static_cast<std::uint32_t>(path.size()));
    message += path;
    if (message.size() > kHandOverMostBytes) return {};
  }
  return message;
}

std::size_t HandOverReader::Read(const char* data, std::size_t size) {
  std::size_t at = 0;
  while (at < size && state_ == State::kReading) {
    if (taken_ >= kHandOverMostBytes) {
      Refuse();
      break;
    }
    if (part_ == Part::kPath) {
      // A path's bytes go in as one piece; the limit on the message bounds what is held.
      const std::size_t piece =
          std::min({size - at, std::size_t{pathSize_} - path_.size(), kHandOverMostBytes - taken_});
      path_.append(data + at, piece);
      at += piece;
      taken_ += piece;
      if (path_.size() == pathSize_) EndPath();
      continue;
    }
    const char byte = data[at++];
    ++taken_;
    if (part_ == Part::kMagic) {
      if (byte != kMagic[partSize_]) {
        Refuse();
      } else if (++partSize_ == kMagic.size()) {
        part_ = Part::kCount;
        partSize_ = 0;
      }
      continue;
    }
    number_ = (number_ << 8) | static_cast<unsigned char>(byte);
    if (++partSize_ == kNumberSize) EndNumber();
  }
  return at;
}

void HandOverReader::EndNumber() {
  const std::uint32_t n = number_;
  number_ = 0;
  partSize_ = 0;
  if (part_ == Part::kCount) {
    if (n == 0 || n > kHandOverMostPaths) return Refuse();
    count_ = n;
    part_ = Part::kLength;
    return;
  }
  if (n == 0 || n > kHandOverLongestPath) return Refuse();
  pathSize_ = n;
  path_.clear();
  part_ = Part::kPath;
}

void HandOverReader::EndPath() {
  // Only whole complete paths: the window takes them as a drop of its user's.
  if (path_.find('\0') != Text::npos || !platform::IsCompletePath(path_)) return Refuse();
  paths_.push_back(std::move(path_));
  path_ = Text();
  if (paths_.size() == count_) {
    state_ = State::kDone;
    return;
  }
  part_ = Part::kLength;
}

void HandOverReader::Refuse() {
  state_ = State::kRefused;
  paths_.clear();
  path_ = Text();
}

}  // namespace qerith
