#pragma once
// Texts and bytes. A Text is a byte string in the system's own multibyte encoding (UTF-8 on
// Linux, the ANSI code page on Windows); its lengths and positions count bytes.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace qerith {

using Text = std::string;
using Bytes = std::vector<std::uint8_t>;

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

}  // namespace qerith
