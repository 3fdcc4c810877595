// The command-line splitter on any bytes: it never reads past the end (AddressSanitizer
// watches every access), what it gives is made of the line's own bytes, and a quoted path
// without quote characters comes back whole as the one argument, whatever the program's name
// before it looks like.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "intake/command_line.h"

namespace {

using qerith::Text;

void Check(bool condition) {
  if (!condition) std::abort();
}

Text Without(Text text, const char* bytes) {
  std::size_t at;
  while ((at = text.find_first_of(bytes)) != Text::npos) text.erase(at, 1);
  return text;
}

void ArgumentsAreFromTheLine(const Text& line) {
  const std::vector<Text> arguments = qerith::SplitCommandLine(line);
  std::size_t total = 0;
  for (const Text& argument : arguments) {
    Check(argument.find('"') == Text::npos);
    Check(line.find(argument) != Text::npos);
    total += argument.size();
  }
  Check(total <= line.size());
  Check(qerith::CommandLinePath(arguments).size() == total);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The whole input as a command line, in a buffer of exactly its size.
  ArgumentsAreFromTheLine(Text(reinterpret_cast<const char*>(data), size));

  FuzzedDataProvider in(data, size);
  const bool quotedName = in.ConsumeBool();
  const Text name = in.ConsumeRandomLengthString(32);
  Text separators;
  for (std::size_t n = in.ConsumeIntegralInRange<std::size_t>(0, 3); n > 0; --n) {
    separators += static_cast<char>(in.ConsumeIntegralInRange(1, 32));
  }
  const Text path = Without(in.ConsumeRemainingBytesAsString(), "\"");
  // The shell's forms of the program's name: quoted (any bytes but a quote) and followed by a
  // blank or not, or bare up to the first blank (and then not starting with a quote).
  Text bare = Without(name, " ");
  while (!bare.empty() && bare[0] == '"') bare.erase(0, 1);
  const Text program = quotedName ? "\"" + Without(name, "\"") + "\"" : bare + " ";
  const Text line = program + separators + "\"" + path + "\"";
  ArgumentsAreFromTheLine(line);
  Check(qerith::SplitCommandLine(line) == std::vector<Text>{path});
  return 0;
}
