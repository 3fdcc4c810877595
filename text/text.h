#pragma once
// Texts and bytes. A Text is a byte string in the system's own multibyte encoding (UTF-8 on
// Linux, the ANSI code page on Windows): paths, settings keys, the password as typed. Its
// lengths and positions count bytes. Utf8 is the program's own words and what the windows show.
// LogName and CipherKey are bytes in the Windows program's code page (platform/log_code_page.h),
// which is the system's own only on Windows: a name as the name log records it, and the
// password's bytes that key the cipher. Each is a type of its own, and the bridges of
// platform/encoding.h and platform/log_code_page.h are the only conversions between them, so
// that a text that reaches the file system, the screen, the log or the cipher without being
// converted does not compile.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/wipe.h"

namespace qerith {

using Text = std::string;
using Bytes = std::vector<std::uint8_t>;
using Utf8 = std::u8string;
using Utf8View = std::u8string_view;

// The bytes of UTF-8 text, for what takes plain chars (streams, toolkits).
inline std::string_view Utf8Bytes(Utf8View text) {
  return std::string_view(reinterpret_cast<const char*>(text.data()), text.size());
}
// UTF-8 text from bytes known to be UTF-8 (a toolkit's output, ASCII digits).
inline Utf8 Utf8FromBytes(std::string_view bytes) { return Utf8(bytes.begin(), bytes.end()); }

// The bytes up to the first zero byte; all of them when there is none.
inline Text BytesToText(const Bytes& bytes) {
  auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
  return Text(bytes.begin(), end);
}

// The bytes of the text, without a terminating zero.
inline Bytes TextToBytes(const Text& text) { return Bytes(text.begin(), text.end()); }

inline bool EndsWith(const Text& text, const Text& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A name as the name log records it: the bytes of a file name in the log's code page.
class LogName {
 public:
  LogName() = default;
  // Bytes that are already the log's: read from the log, or made by platform::LogNameOfFileName.
  explicit LogName(std::string bytes) : bytes_(std::move(bytes)) {}

  const std::string& bytes() const { return bytes_; }
  bool empty() const { return bytes_.empty(); }
  bool operator==(const LogName&) const = default;

 private:
  std::string bytes_;
};

// The bytes that key RC4 and the password check: the password in the log's code page. A secret:
// its bytes are wiped when it goes, and it is moved, never copied.
class CipherKey {
 public:
  CipherKey() = default;
  // Bytes that are already the key: made by platform::CipherKeyOfPassword, or a test's key.
  explicit CipherKey(std::string bytes) : bytes_(std::move(bytes)) { WipeString(bytes); }
  ~CipherKey() { WipeString(bytes_); }
  CipherKey(CipherKey&& other) noexcept : bytes_(std::move(other.bytes_)) { WipeString(other.bytes_); }
  CipherKey& operator=(CipherKey&& other) noexcept {
    if (this != &other) {
      WipeString(bytes_);
      bytes_ = std::move(other.bytes_);
      WipeString(other.bytes_);
    }
    return *this;
  }
  CipherKey(const CipherKey&) = delete;
  CipherKey& operator=(const CipherKey&) = delete;

  std::string_view bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

}  // namespace qerith
