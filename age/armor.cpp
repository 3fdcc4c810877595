#include "age/armor.h"

#include <algorithm>

#include "age/base64.h"

namespace qerith::age {
namespace {

constexpr std::size_t kColumns = 64;
// The longest line read: a full line of the body, with a CR.
constexpr std::size_t kMaxLine = kColumns + 1;

}  // namespace

bool IsArmorWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string EncodeArmor(ByteView binary) {
  std::string text(kArmorBegin);
  text += '\n';
  const std::string encoded = EncodeBase64Padded(binary);
  for (std::size_t at = 0; at < encoded.size(); at += kColumns) text.append(encoded, at, kColumns).append("\n");
  text.append(kArmorEnd).append("\n");
  return text;
}

Status ArmorDecoder::Fail(std::string detail) {
  state_ = State::Failed;
  failure_ = Status(Problem::DamagedArmor, std::move(detail));
  return failure_;
}

Status ArmorDecoder::Push(ByteView text, Bytes& binary) {
  if (state_ == State::Failed) return failure_;
  for (std::size_t n = 0; n < text.size(); ++n) {
    const char c = static_cast<char>(text[n]);
    if (state_ == State::Before || state_ == State::After) {
      if (IsArmorWhitespace(c)) continue;
      if (state_ == State::After) return Fail("data after the armor's end");
      state_ = State::Begin;
    }
    if (c != '\n') {
      if (line_.size() == kMaxLine) return Fail("an armor line that is too long");
      line_ += c;
      continue;
    }
    // LF or CR LF ends a line; a CR elsewhere stays in the line and breaks it.
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    Status status = TakeLine(line_, binary);
    line_.clear();
    if (!status.ok()) return status;
  }
  return Status();
}

Status ArmorDecoder::Finish(Bytes& binary) {
  if (state_ == State::Failed) return failure_;
  // The end line may lack its line end.
  if (!line_.empty()) {
    Status status = TakeLine(line_, binary);
    line_.clear();
    if (!status.ok()) return status;
  }
  if (state_ != State::After) return Fail(state_ == State::Before ? "no armor" : "the armor has no end line");
  return Status();
}

Status ArmorDecoder::TakeLine(std::string_view line, Bytes& binary) {
  switch (state_) {
    case State::Begin:
      if (line != kArmorBegin) return Fail("not the armor's begin line");
      state_ = State::Body;
      return Status();
    case State::Body:
      if (line == kArmorEnd) {
        state_ = State::After;
        return Status();
      }
      return TakeBodyLine(line, binary);
    default:
      return Fail("an unexpected armor line");
  }
}

Status ArmorDecoder::TakeBodyLine(std::string_view line, Bytes& binary) {
  if (lastLineSeen_) return Fail("an armor line after a short one");
  if (line.empty() || line.size() > kColumns) return Fail("an armor line of a wrong length");
  // A line of 64 columns is 16 groups of four, so each line decodes on its own; padding ends
  // the data, so a padded line is the last one even when it is full.
  lastLineSeen_ = line.size() < kColumns || line.back() == '=';
  if (!DecodeBase64Padded(line, binary)) return Fail("an armor line that is not canonical base64");
  return Status();
}

}  // namespace qerith::age
