#pragma once
// Secrets that are wiped when they end: file keys, identities, derived keys.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "text/wipe.h"

namespace qerith::age {

// A fixed number of secret bytes, wiped on destruction and before being overwritten by an
// assignment.
template <std::size_t N>
class Secret {
 public:
  Secret() = default;
  explicit Secret(std::span<const std::uint8_t, N> bytes) { std::copy(bytes.begin(), bytes.end(), bytes_.begin()); }
  Secret(const Secret& other) = default;
  Secret& operator=(const Secret& other) {
    if (this != &other) bytes_ = other.bytes_;
    return *this;
  }
  ~Secret() { WipeBytes(bytes_.data(), N); }

  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  static constexpr std::size_t size() { return N; }
  std::span<std::uint8_t, N> span() { return bytes_; }
  std::span<const std::uint8_t, N> span() const { return bytes_; }

 private:
  std::array<std::uint8_t, N> bytes_{};
};

// A text that holds a secret (an identity in its encoded form, a passphrase), wiped on
// destruction. Its capacity is fixed when made, so that appending never leaves a copy behind.
class SecretText {
 public:
  explicit SecretText(std::size_t capacity) { text_.reserve(capacity); }
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  SecretText(SecretText&& other) noexcept : text_(std::move(other.text_)) { other.text_.clear(); }
  ~SecretText() { WipeBytes(text_.data(), text_.capacity()); }

  // Appends while the capacity lasts; false (and nothing appended) when it would not.
  bool Append(std::string_view more) {
    if (text_.size() + more.size() > text_.capacity()) return false;
    text_.append(more);
    return true;
  }
  bool Append(char c) { return Append(std::string_view(&c, 1)); }
  const std::string& text() const { return text_; }
  std::string_view view() const { return text_; }

 private:
  std::string text_;
};

}  // namespace qerith::age
