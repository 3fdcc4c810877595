#pragma once
// The path that the shell hands over on the program's command line.
#include <vector>

#include "text/text.h"

namespace qerith {

// Splits a whole command line into its arguments, after the program's own name: quoted
// arguments keep their blanks ("" gives an empty argument), characters 1 to 32 separate, and
// the second byte of a double-byte character is never taken for a quote or a separator.
std::vector<Text> SplitCommandLine(const Text& commandLine);

// The request that the arguments make: all of them joined in their order; empty when none.
Text CommandLinePath(const std::vector<Text>& arguments);

// The command line's one request, as a window takes it at start: the arguments joined, a
// relative path made absolute against the current folder (so call it before the program
// enters its own folder); no request when there is no argument.
std::vector<Text> CommandLineRequest(const std::vector<Text>& arguments);

}  // namespace qerith
