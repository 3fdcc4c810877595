#pragma once
// Texts between code pages, by way of UTF-16. Lengths are given, so zero bytes pass through.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qerith::platform::win32 {

inline constexpr unsigned kChineseCodePage = 936;

std::wstring WideFromMultiByte(unsigned codePage, std::string_view text);
// Characters without a form in the code page become its default character.
std::string MultiByteFromWide(unsigned codePage, std::wstring_view text);
// Nullopt when a character has no form of its own in the code page (no default character, no
// look-alike).
std::optional<std::string> ExactMultiByteFromWide(unsigned codePage, std::wstring_view text);

// The program's own UTF-8 text in the ANSI code page `ansiCodePage`. Those texts were written
// in code page 936; where the ANSI code page cannot spell one, it keeps its code page 936 bytes
// rather than turn into question marks, which no file name or settings key may hold.
std::string SystemTextFromUtf8In(unsigned ansiCodePage, std::string_view utf8);

// Length in bytes of the character at `text[at]` in the code page: 2 for a lead byte with a
// byte after it, 1 otherwise, 0 at the end.
std::size_t CharacterLengthIn(unsigned codePage, std::string_view text, std::size_t at);

// Where the last character of the text starts; npos for the empty text. Its last byte alone
// may be the second half of a double-byte character.
std::size_t LastCharacterStart(unsigned codePage, std::string_view text);

}  // namespace qerith::platform::win32
