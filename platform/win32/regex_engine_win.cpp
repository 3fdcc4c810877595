// The pattern engine on Windows: the system's "VBScript.RegExp" object, driven by the names of
// its properties and methods. Texts go to it as UTF-16 converted from the ANSI code page, so
// it matches characters and never splits a double-byte one; results come back the same way.
#include "platform/regex_engine.h"

#include <vector>

#include "platform/win32/automation.h"
#include "platform/win32/code_page_text.h"
#include "platform/win32/ole32.h"

namespace qerith::platform {
namespace {

using win32::DispatchObject;
using win32::Variant;

Text TextOf(const std::optional<Variant>& value) {
  return value ? win32::MultiByteFromWide(CP_ACP, value->AsString()) : Text();
}

long IntegerOf(const std::optional<Variant>& value) { return value ? value->AsInteger().value_or(0) : 0; }

Variant StringOf(const Text& text) { return Variant::String(win32::WideFromMultiByte(CP_ACP, text)); }

// Turns the engine's character positions in the subject into byte positions, for positions
// that come in ascending order.
class BytePositions {
 public:
  explicit BytePositions(const std::wstring& subject) : subject_(subject) {}

  std::size_t Of(long character) {
    auto target = static_cast<std::size_t>(character < 0 ? 0 : character);
    if (target > subject_.size()) target = subject_.size();
    if (target < character_) character_ = byte_ = 0;
    std::wstring_view between(subject_.data() + character_, target - character_);
    byte_ += win32::MultiByteFromWide(CP_ACP, between).size();
    character_ = target;
    return byte_;
  }

 private:
  const std::wstring& subject_;
  std::size_t character_ = 0;
  std::size_t byte_ = 0;
};

// "." stands for any character but a line feed. Not every implementation of the object agrees
// (Wine's also stops at carriage returns and the Unicode line separators); spelled out as a
// class, "." means the same on all of them. Escaped dots and dots in classes stay as they are.
std::wstring DotsAsNonLineFeeds(std::wstring_view pattern) {
  std::wstring out;
  bool inClass = false;
  for (std::size_t at = 0; at < pattern.size(); ++at) {
    const wchar_t c = pattern[at];
    if (c == L'\\' && at + 1 < pattern.size()) {
      out += c;
      out += pattern[++at];
      continue;
    }
    if (inClass) {
      inClass = c != L']';
    } else if (c == L'[') {
      inClass = true;
    } else if (c == L'.') {
      out += L"[^\\n]";
      continue;
    }
    out += c;
  }
  return out;
}

class VbScriptEngine final : public RegexEngine {
 public:
  explicit VbScriptEngine(DispatchObject regex) : regex_(std::move(regex)) {}

  void SetOptions(bool ignoreCase, bool multiline, bool global) override {
    regex_.Put(L"IgnoreCase", Variant::Boolean(ignoreCase));
    regex_.Put(L"Multiline", Variant::Boolean(multiline));
    regex_.Put(L"Global", Variant::Boolean(global));
  }

  void SetPattern(const Text& pattern) override {
    pattern_ = pattern;
    given_ = DotsAsNonLineFeeds(win32::WideFromMultiByte(CP_ACP, pattern));
    regex_.Put(L"Pattern", Variant::String(given_));
  }

  // The engine's pattern, as it was set before its dots were spelled out.
  Text Pattern() const override {
    auto current = regex_.Get(L"Pattern");
    if (!current) return Text();
    const std::wstring wide = current->AsString();
    return wide == given_ ? pattern_ : win32::MultiByteFromWide(CP_ACP, wide);
  }

  std::optional<std::vector<RegexMatch>> Execute(const Text& subject) override {
    const std::wstring wide = win32::WideFromMultiByte(CP_ACP, subject);
    Variant argument = Variant::String(wide);
    DispatchObject collection = regex_.ObjectProperty(L"Execute", {&argument});
    if (!collection) return std::nullopt;  // a pattern the engine refused
    auto count = collection.Get(L"Count");
    if (!count) return std::nullopt;
    std::vector<RegexMatch> matches;
    BytePositions positions(wide);
    for (long n = 0; n < IntegerOf(count); ++n) {
      Variant index = Variant::Integer(n);
      DispatchObject item = collection.ObjectProperty(L"Item", {&index});
      if (!item) break;
      RegexMatch match;
      match.value = TextOf(item.Get(L"Value"));
      match.firstIndex = positions.Of(IntegerOf(item.Get(L"FirstIndex")));
      DispatchObject groups = item.ObjectProperty(L"SubMatches");
      const long groupCount = groups ? IntegerOf(groups.Get(L"Count")) : 0;
      for (long g = 0; g < groupCount; ++g) {
        Variant groupIndex = Variant::Integer(g);
        match.submatches.push_back(TextOf(groups.Get(L"Item", {&groupIndex})));  // empty for no part
      }
      matches.push_back(std::move(match));
    }
    return matches;
  }

  std::optional<Text> Replace(const Text& subject, const Text& replacement) override {
    Variant subjectArgument = StringOf(subject);
    Variant replacementArgument = StringOf(replacement);
    auto result = regex_.Call(L"Replace", {&subjectArgument, &replacementArgument});
    if (!result) return std::nullopt;
    return TextOf(result);
  }

 private:
  DispatchObject regex_;
  Text pattern_;        // as set
  std::wstring given_;  // as the engine got it
};

// Whether each Enter of this thread initialised COM, so that Leave undoes only what it did.
thread_local std::vector<bool> t_comEntered;

}  // namespace

void EnterRegexThread() { t_comEntered.push_back(SUCCEEDED(win32::ole32::CoInitialize(nullptr))); }

void LeaveRegexThread() {
  if (t_comEntered.empty()) return;
  const bool entered = t_comEntered.back();
  t_comEntered.pop_back();
  if (entered) win32::ole32::CoUninitialize();
}

std::unique_ptr<RegexEngine> CreateRegexEngine() {
  DispatchObject regex = DispatchObject::Create(L"VBScript.RegExp");
  if (!regex) return nullptr;
  return std::make_unique<VbScriptEngine>(std::move(regex));
}

}  // namespace qerith::platform
