#pragma once
// Texts and bytes. A Text is a byte string in the system's own multibyte encoding (UTF-8 on
// Linux, the ANSI code page on Windows): paths, settings keys, the password as typed; the name
// log's names are byte strings of the Windows program's code page (platform/log_code_page.h). Its
// lengths and positions count bytes. Utf8 is the program's own words and what the windows show. The two
// are distinct types, so that a text that reaches the file system without being converted to
// the system's encoding (or the screen without being converted from it) does not compile.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace qerith
