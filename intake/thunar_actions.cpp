#include "intake/thunar_actions.h"

#include <cstring>
#include <vector>

namespace qerith {
namespace {

// Where one <action> element lies: from its "<" to just past its end tag, and whether its
// unique id is ours.
struct ActionSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool ours = false;
};

struct Document {
  std::vector<ActionSpan> actions;
  std::size_t rootEnd = 0;  // where "</actions>" begins
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsNameChar(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == ':';
}

class Scanner {
 public:
  explicit Scanner(const Text& text) : text_(text) {}

  std::optional<Document> Read() {
    std::size_t at = 0;
    if (!Prolog(at)) return std::nullopt;
    Tag root;
    if (!ReadTag(at, root) || root.kind != Tag::Start || root.name != "actions" || root.hasAttributes) {
      return std::nullopt;
    }
    Document document;
    for (;;) {
      SkipBlanks(at);
      if (at >= text_.size()) return std::nullopt;
      if (text_[at] != '<') return std::nullopt;  // text between the actions
      if (Starts(at, "<!--")) {
        if (!SkipPast(at, "-->")) return std::nullopt;
        continue;
      }
      const std::size_t tagBegin = at;
      Tag tag;
      if (!ReadTag(at, tag)) return std::nullopt;
      if (tag.kind == Tag::End && tag.name == "actions") {
        document.rootEnd = tagBegin;
        break;
      }
      if (tag.kind != Tag::Start || tag.name != "action" || tag.hasAttributes) return std::nullopt;
      ActionSpan span;
      span.begin = tagBegin;
      if (!ActionContent(at, span)) return std::nullopt;
      span.end = at;
      document.actions.push_back(span);
    }
    // After the root, only blanks and comments.
    for (;;) {
      SkipBlanks(at);
      if (at >= text_.size()) return document;
      if (!Starts(at, "<!--") || !SkipPast(at, "-->")) return std::nullopt;
    }
  }

 private:
  struct Tag {
    enum Kind { Start, End, Empty } kind = Start;
    Text name;
    bool hasAttributes = false;
  };

  bool Starts(std::size_t at, const char* what) const { return text_.compare(at, std::strlen(what), what) == 0; }

  void SkipBlanks(std::size_t& at) const {
    while (at < text_.size() && IsBlank(text_[at])) ++at;
  }

  bool SkipPast(std::size_t& at, const char* end) const {
    const std::size_t found = text_.find(end, at);
    if (found == Text::npos) return false;
    at = found + std::strlen(end);
    return true;
  }

  // The document type that a system's file may carry: "actions", with an internal subset of
  // element and attribute declarations and comments only, which Thunar reads past. Anything
  // that could change what the document says (an external definition, entities, parameter
  // references) is not understood.
  bool DocumentType(std::size_t& at) const {
    at += std::strlen("<!DOCTYPE");
    const std::size_t nameBegin = at;
    SkipBlanks(at);
    if (at == nameBegin) return false;
    if (!Starts(at, "actions") || (at + 7 < text_.size() && IsNameChar(text_[at + 7]))) return false;
    at += 7;
    SkipBlanks(at);
    if (at < text_.size() && text_[at] == '[') {
      ++at;
      if (!InternalSubset(at)) return false;
      ++at;  // past "]"
      SkipBlanks(at);
    }
    if (at >= text_.size() || text_[at] != '>') return false;
    ++at;
    return true;
  }

  // Up to the "]" that ends the internal subset.
  bool InternalSubset(std::size_t& at) const {
    for (;;) {
      SkipBlanks(at);
      if (at >= text_.size()) return false;
      if (text_[at] == ']') return true;
      if (Starts(at, "<!--")) {
        if (!SkipPast(at, "-->")) return false;
        continue;
      }
      if (!Declaration(at, "<!ELEMENT") && !Declaration(at, "<!ATTLIST")) return false;
    }
  }

  // One declaration of the kind `opening` at `at`, through its ">"; quoted values may hold ">".
  bool Declaration(std::size_t& at, const char* opening) const {
    const std::size_t length = std::strlen(opening);
    if (!Starts(at, opening) || at + length >= text_.size() || !IsBlank(text_[at + length])) return false;
    char quote = 0;
    for (std::size_t p = at + length; p < text_.size(); ++p) {
      const char c = text_[p];
      if (quote != 0) {
        if (c == quote) quote = 0;
        continue;
      }
      if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '<' || c == '%') {
        return false;
      } else if (c == '>') {
        at = p + 1;
        return true;
      }
    }
    return false;
  }

  // The declaration (UTF-8 only), blanks, comments and at most one document type before the
  // root.
  bool Prolog(std::size_t& at) const {
    if (Starts(at, "<?xml")) {
      const std::size_t close = text_.find("?>", at);
      if (close == Text::npos) return false;
      const Text declaration = text_.substr(at, close - at);
      const std::size_t encoding = declaration.find("encoding");
      if (encoding != Text::npos) {
        const Text rest = declaration.substr(encoding);
        if (rest.find("\"UTF-8\"") == Text::npos && rest.find("'UTF-8'") == Text::npos &&
            rest.find("\"utf-8\"") == Text::npos && rest.find("'utf-8'") == Text::npos) {
          return false;
        }
      }
      at = close + 2;
    }
    bool typed = false;
    for (;;) {
      SkipBlanks(at);
      if (Starts(at, "<!--")) {
        if (!SkipPast(at, "-->")) return false;
        continue;
      }
      if (Starts(at, "<!DOCTYPE") && !typed) {
        if (!DocumentType(at)) return false;
        typed = true;
        continue;
      }
      return at < text_.size() && text_[at] == '<' && at + 1 < text_.size() && IsNameChar(text_[at + 1]);
    }
  }

  // A start, end or empty tag at `at`; attribute values may hold ">" inside their quotes.
  bool ReadTag(std::size_t& at, Tag& tag) const {
    if (at >= text_.size() || text_[at] != '<') return false;
    std::size_t p = at + 1;
    if (p < text_.size() && text_[p] == '/') {
      tag.kind = Tag::End;
      ++p;
    }
    const std::size_t nameBegin = p;
    while (p < text_.size() && IsNameChar(text_[p])) ++p;
    if (p == nameBegin) return false;
    tag.name = text_.substr(nameBegin, p - nameBegin);
    char quote = 0;
    for (; p < text_.size(); ++p) {
      const char c = text_[p];
      if (quote != 0) {
        if (c == quote) quote = 0;
        if (c == '<') return false;
        continue;
      }
      if (c == '"' || c == '\'') {
        quote = c;
        tag.hasAttributes = true;
      } else if (c == '<') {
        return false;
      } else if (c == '>') {
        if (text_[p - 1] == '/') {
          if (tag.kind == Tag::End) return false;
          tag.kind = Tag::Empty;
        }
        at = p + 1;
        return true;
      } else if (!IsBlank(c) && c != '/') {
        tag.hasAttributes = true;
        if (tag.kind == Tag::End) return false;
      }
    }
    return false;
  }

  // The content of one <action> up to and past its end tag: elements that nest, text,
  // comments and character data. Notes whether its unique id is ours.
  bool ActionContent(std::size_t& at, ActionSpan& span) const {
    std::vector<Text> open{"action"};
    std::size_t idBegin = Text::npos;
    while (at < text_.size()) {
      const std::size_t next = text_.find('<', at);
      if (next == Text::npos) return false;
      at = next;
      if (Starts(at, "<!--")) {
        if (!SkipPast(at, "-->")) return false;
        continue;
      }
      if (Starts(at, "<![CDATA[")) {
        if (!SkipPast(at, "]]>")) return false;
        continue;
      }
      if (Starts(at, "<!") || Starts(at, "<?")) return false;
      const std::size_t tagBegin = at;
      Tag tag;
      if (!ReadTag(at, tag)) return false;
      if (tag.name == "action" || tag.name == "actions") {
        if (!(tag.kind == Tag::End && tag.name == "action" && open.size() == 1)) return false;
        return true;
      }
      if (tag.kind == Tag::Start) {
        open.push_back(tag.name);
        if (open.size() == 2 && tag.name == "unique-id") idBegin = at;
      } else if (tag.kind == Tag::End) {
        if (open.size() < 2 || open.back() != tag.name) return false;
        if (open.size() == 2 && tag.name == "unique-id" && idBegin != Text::npos) {
          if (text_.compare(idBegin, tagBegin - idBegin, kThunarActionId) == 0 &&
              tagBegin - idBegin == std::strlen(kThunarActionId)) {
            span.ours = true;
          }
          idBegin = Text::npos;
        }
        open.pop_back();
      }
    }
    return false;
  }

  const Text& text_;
};

std::optional<Document> Understood(const Text& file) { return Scanner(file).Read(); }

bool OnlyBlanks(const Text& text) {
  for (char c : text) {
    if (!IsBlank(c)) return false;
  }
  return true;
}

// Where a removed action's bytes end: its line's end too, when it stood on lines of its own.
void WidenToLines(const Text& file, std::size_t& begin, std::size_t& end) {
  std::size_t lineStart = begin;
  while (lineStart > 0 && (file[lineStart - 1] == ' ' || file[lineStart - 1] == '\t')) --lineStart;
  if (lineStart != 0 && file[lineStart - 1] != '\n') return;
  std::size_t lineEnd = end;
  while (lineEnd < file.size() && (file[lineEnd] == ' ' || file[lineEnd] == '\t' || file[lineEnd] == '\r')) ++lineEnd;
  if (lineEnd < file.size() && file[lineEnd] != '\n') return;
  begin = lineStart;
  end = lineEnd < file.size() ? lineEnd + 1 : lineEnd;
}

// Erases every action of ours but `keep` (none when null), each with its lines when it stood on
// lines of its own; from the last to the first, so that the earlier places stay where they were.
void EraseOurActions(Text& file, const Document& document, const ActionSpan* keep) {
  for (auto it = document.actions.rbegin(); it != document.actions.rend(); ++it) {
    if (!it->ours || &*it == keep) continue;
    std::size_t begin = it->begin;
    std::size_t end = it->end;
    WidenToLines(file, begin, end);
    file.erase(begin, end - begin);
  }
}

constexpr const char* kEmptyFile = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n</actions>\n";

}  // namespace

Text XmlEscaped(const Text& text) {
  Text escaped;
  for (char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&apos;";
        break;
      default:
        escaped += c;
        break;
    }
  }
  return escaped;
}

Text ThunarAction(const Text& command) {
  return Text("<action>\n") +
         "\t<icon>qerith</icon>\n"
         "\t<name>Qerith</name>\n"
         "\t<submenu></submenu>\n"
         "\t<unique-id>" +
         kThunarActionId +
         "</unique-id>\n"
         "\t<command>" +
         XmlEscaped(command) +
         "</command>\n"
         "\t<description></description>\n"
         "\t<range>*</range>\n"
         "\t<patterns>*</patterns>\n"
         "\t<directories/>\n"
         "\t<audio-files/>\n"
         "\t<image-files/>\n"
         "\t<other-files/>\n"
         "\t<text-files/>\n"
         "\t<video-files/>\n"
         "</action>";
}

std::optional<Text> WithoutThunarAction(const Text& file) {
  if (OnlyBlanks(file)) return file;
  auto document = Understood(file);
  if (!document) return std::nullopt;
  Text result = file;
  EraseOurActions(result, *document, nullptr);
  return result;
}

std::optional<Text> WithThunarAction(const Text& file, const Text& action) {
  const Text base = OnlyBlanks(file) ? Text(kEmptyFile) : file;
  auto document = Understood(base);
  if (!document) return std::nullopt;
  // An earlier action of ours is replaced where it stands; any later copy of ours goes.
  const ActionSpan* firstOurs = nullptr;
  for (const ActionSpan& span : document->actions) {
    if (span.ours) {
      firstOurs = &span;
      break;
    }
  }
  if (firstOurs != nullptr) {
    Text result = base;
    // The later copies lie behind the kept one: erasing them leaves its place as it was.
    EraseOurActions(result, *document, firstOurs);
    result.replace(firstOurs->begin, firstOurs->end - firstOurs->begin, action);
    return result;
  }
  // A new one goes last, on lines of its own before "</actions>".
  std::size_t at = document->rootEnd;
  std::size_t lineStart = at;
  while (lineStart > 0 && (base[lineStart - 1] == ' ' || base[lineStart - 1] == '\t')) --lineStart;
  if (lineStart == 0 || base[lineStart - 1] == '\n') {
    return base.substr(0, lineStart) + action + "\n" + base.substr(lineStart);
  }
  return base.substr(0, at) + "\n" + action + "\n" + base.substr(at);
}

}  // namespace qerith
