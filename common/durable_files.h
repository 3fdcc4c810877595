#pragma once
// Writing files so that a failure or a crash never leaves a partial file under its final name,
// and never replaces a different file that was already there.
#include <functional>
#include <string_view>

#include "text/text.h"

namespace qerith {

// 16 hexadecimal digits that no other call, in this process or another, is likely to give.
Text UniqueDigits();
// Whether the text is one that UniqueDigits gives.
bool IsUniqueDigits(std::string_view text);
// A fresh name for a work file in the same folder as `finalPath`.
Text TemporarySiblingPath(const Text& finalPath);
// Whether a file name is one of those work files (folder walks leave them alone).
bool IsTemporaryFileName(const Text& name);

// Writes the data to a work file beside `path`, makes it durable and renames it over `path`;
// `executable` lets it be run (a script).
[[nodiscard]] bool WriteFileAtomically(const Text& path, std::string_view data, bool executable = false);

// Whether two files hold the same bytes.
bool SameContent(const Text& a, const Text& b);

// Moves the durable work file `temporary` to `target`, or, when `target` holds other bytes, to
// the first free name that `numbered` gives for 2, 3, ...; a target that already holds exactly
// these bytes counts as placed and the work file is removed. Returns the path placed at, or
// the empty text when the file could not be placed (the work file is then removed too).
[[nodiscard]] Text PlaceWithoutReplacing(const Text& temporary, const Text& target,
                                         const std::function<Text(const Text& name, int n)>& numbered);

}  // namespace qerith
