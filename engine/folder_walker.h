#pragma once
// Lists every file below a folder.
#include <cstddef>
#include <vector>

#include "text/text.h"

namespace qerith {

// Whether a file name matches a wildcard mask ("*" any run, "?" one character); "*.*" and "*"
// match every name, with or without a dot.
bool MatchesMask(const Text& name, const Text& mask);

// Appends every file below `folder` that matches one of the "|"-separated masks to `list`
// (full paths when `fullPath`), a folder's own files before those of its subfolders, in the
// order the system lists them; with `recurse` it descends into every subfolder, hidden ones
// included, but never twice into the same folder. Links met inside the folder (to files or to
// folders) are neither listed nor entered, so a walk never leaves what it was given; when
// `links` is given, they are added to it. Folders that cannot be listed give nothing and, when
// `unread` is given, are added to it. Returns the number of entries in the list afterwards.
std::size_t FindFiles(const Text& folder, const Text& masks, std::vector<Text>& list, bool fullPath, bool recurse,
                      std::vector<Text>* unread = nullptr, std::vector<Text>* links = nullptr);

}  // namespace qerith
