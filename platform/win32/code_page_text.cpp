/*
 * Converts texts between code pages through UTF-16 and steps through double-byte text by
 * character. Each conversion calls the system twice, first to measure and then to fill a buffer of
 * that size. The two public conversions from UTF-16 share FromWide, and SystemTextFromUtf8In tries
 * them from exact to lossy.
 */
#include "platform/win32/code_page_text.h"

#include <climits>

#include "platform/win32/kernel32.h"

namespace qerith::platform::win32 {
namespace {

// The conversion functions count in int; longer texts are refused (an empty result).
bool FitsInt(std::size_t size) { return size <= static_cast<std::size_t>(INT_MAX); }

// Nullopt means failure or, when `exact` is set, a character that the code page lacks; an empty
// text succeeds as an empty string.
std::optional<std::string> FromWide(unsigned codePage, std::wstring_view text, bool exact) {
  if (text.empty()) return std::string();
  if (!FitsInt(text.size())) return std::nullopt;
  // Only the code pages that have a default character can say whether they used it.
  const bool canTell = codePage != CP_UTF8 && codePage != CP_UTF7;
  // For UTF-8 and UTF-7 the system call fails if it is given this flag or a place to report the
  // default character, so both are left out.
  const DWORD flags = exact && canTell ? WC_NO_BEST_FIT_CHARS : 0;
  const int length = static_cast<int>(text.size());
  int size = kernel32::WideCharToMultiByte(codePage, flags, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::nullopt;
  std::string out(static_cast<std::size_t>(size), '\0');
  BOOL usedDefault = FALSE;
  size = kernel32::WideCharToMultiByte(codePage, flags, text.data(), length, out.data(), size, nullptr,
                                       exact && canTell ? &usedDefault : nullptr);
  // The default character may have been used without any error, so a positive size alone does not
  // prove an exact result.
  if (size <= 0 || usedDefault) return std::nullopt;
  out.resize(static_cast<std::size_t>(size));
  return out;
}

}  // namespace

std::wstring WideFromMultiByte(unsigned codePage, std::string_view text) {
  if (text.empty() || !FitsInt(text.size())) return std::wstring();
  const int length = static_cast<int>(text.size());
  int size = kernel32::MultiByteToWideChar(codePage, 0, text.data(), length, nullptr, 0);
  if (size <= 0) return std::wstring();
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  size = kernel32::MultiByteToWideChar(codePage, 0, text.data(), length, out.data(), size);
  out.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
  return out;
}

std::string MultiByteFromWide(unsigned codePage, std::wstring_view text) {
  return FromWide(codePage, text, false).value_or(std::string());
}

std::optional<std::string> ExactMultiByteFromWide(unsigned codePage, std::wstring_view text) {
  return FromWide(codePage, text, true);
}

std::string SystemTextFromUtf8In(unsigned ansiCodePage, std::string_view utf8) {
  const std::wstring wide = WideFromMultiByte(CP_UTF8, utf8);
  if (auto text = ExactMultiByteFromWide(ansiCodePage, wide)) return *text;
  if (auto text = ExactMultiByteFromWide(kChineseCodePage, wide)) return *text;
  // Neither code page can spell the whole text, so default characters are accepted as the last
  // resort.
  return MultiByteFromWide(ansiCodePage, wide);
}

std::size_t CharacterLengthIn(unsigned codePage, std::string_view text, std::size_t at) {
  if (at >= text.size()) return 0;
  const auto byte = static_cast<unsigned char>(text[at]);
  // A lead byte that ends the text counts as 1, so a length never reaches past the end.
  if (byte < 0x80 || at + 1 >= text.size()) return 1;
  return kernel32::IsDBCSLeadByteEx(codePage, byte) ? 2 : 1;
}

// Scans from the start, since a byte's role depends on those before it. In code page 936 the bytes
// 41 D6 5C have characters starting at 0 and 1, so the result is 1 and the final 5C is no
// backslash.
std::size_t LastCharacterStart(unsigned codePage, std::string_view text) {
  std::size_t last = std::string_view::npos;
  for (std::size_t at = 0; at < text.size();) {
    last = at;
    std::size_t length = CharacterLengthIn(codePage, text, at);
    at += length == 0 ? 1 : length;
  }
  return last;
}

}  // namespace qerith::platform::win32
