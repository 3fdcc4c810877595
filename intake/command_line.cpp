#include "intake/command_line.h"

#include <algorithm>

#include "platform/paths.h"

namespace qerith {
namespace {

bool IsSeparatorByte(unsigned char c) { return c >= 1 && c <= 32; }

}  // namespace

std::vector<Text> SplitCommandLine(const Text& commandLine) {
  std::vector<Text> arguments;
  const Text& s = commandLine;
  const std::size_t size = s.size();
  std::size_t at = 0;

  // The program's own name: quoted up to the next quote, else up to the first blank.
  if (at < size && s[at] == '"') {
    std::size_t close = s.find('"', at + 1);
    at = close == Text::npos ? size : close + 1;
    if (at < size && s[at] == ' ') ++at;
  } else {
    std::size_t blank = s.find(' ', at);
    at = blank == Text::npos ? size : blank + 1;
  }

  // A multibyte character is stepped over whole, so its later bytes are never taken for a
  // quote or a separator.
  auto step = [&](std::size_t from) { return from + std::max<std::size_t>(platform::CharacterLength(s, from), 1); };

  while (at < size) {
    auto c = static_cast<unsigned char>(s[at]);
    if (c == '"') {
      std::size_t start = at + 1;
      std::size_t end = start;
      while (end < size && s[end] != '"') end = step(end);
      arguments.push_back(s.substr(start, std::min(end, size) - start));
      at = end < size ? end + 1 : size;
    } else if (IsSeparatorByte(c)) {
      ++at;
    } else {
      std::size_t start = at;
      std::size_t end = at;
      while (end < size && s[end] != '"' && !IsSeparatorByte(static_cast<unsigned char>(s[end]))) end = step(end);
      end = std::min(end, size);
      arguments.push_back(s.substr(start, end - start));
      at = end;
    }
  }
  return arguments;
}

Text CommandLinePath(const std::vector<Text>& arguments) {
  Text path;
  for (const Text& argument : arguments) path += argument;
  return path;
}

std::vector<Text> CommandLineRequest(const std::vector<Text>& arguments) {
  if (arguments.empty()) return {};
  const Text path = CommandLinePath(arguments);
  return {path.empty() ? path : platform::AbsolutePath(path)};
}

}  // namespace qerith
