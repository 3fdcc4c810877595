/*
 * Walks a folder tree with an explicit stack instead of recursion and collects the files whose
 * names match a mask. Each folder taken off the stack is listed once; its entries are sorted into
 * files, subfolders and links, then the files are matched and the subfolders pushed.
 */
#include "engine/folder_walker.h"

#include <set>
#include <utility>

#include "common/path_parts.h"
#include "platform/delay.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace qerith {
namespace {

// Gives at least one mask, and keeps empty pieces: "*.c||*.h" yields three, the middle one
// matching only an empty name.
std::vector<Text> SplitMasks(const Text& masks) {
  std::vector<Text> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t bar = masks.find('|', start);
    out.push_back(masks.substr(start, bar == Text::npos ? Text::npos : bar - start));
    if (bar == Text::npos) return out;
    start = bar + 1;
  }
}

bool MatchesFrom(const Text& name, std::size_t n, const Text& mask, std::size_t m) {
  // Iterative wildcard matching with one point to return to after the last "*".
  std::size_t starN = Text::npos, starM = Text::npos;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == '?' || mask[m] == name[n])) {
      ++n;
      ++m;
    } else if (m < mask.size() && mask[m] == '*') {
      // The star first stands for nothing; starM and starN remember where to come back to if that
      // fails.
      starM = m++;
      starN = n;
    } else if (starM != Text::npos) {
      // Lets the last star take one more character and tries again. Name "aab", mask "*ab": "a"
      // matches, then "a" fails against "b", so n returns to 1 and "ab" matches.
      m = starM + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

}  // namespace

bool MatchesMask(const Text& name, const Text& mask) {
  // Without this shortcut "*.*" would need a literal dot and miss a name like "README".
  if (mask == "*.*" || mask == "*") return true;
  return MatchesFrom(name, 0, mask, 0);
}

std::size_t FindFiles(const Text& folder, const Text& masks, std::vector<Text>& list, bool fullPath, bool recurse,
                      std::vector<Text>* unread, std::vector<Text>* links) {
  const std::vector<Text> maskList = SplitMasks(masks);
  std::set<std::pair<std::uint64_t, std::uint64_t>> entered;
  // Folders still to search, last first: a folder's subfolders are pushed in reverse so that
  // they come off in listing order, each searched whole before its next sibling.
  std::vector<Text> toSearch{folder};
  while (!toSearch.empty()) {
    // Moved out before the pop, since later pushes may reallocate the stack.
    Text current = std::move(toSearch.back());
    toSearch.pop_back();
    // A folder that cannot be queried is still tried below, so that a failed listing gets it into
    // `unread`.
    if (auto info = platform::QueryPath(current)) {
      if (!entered.insert({info->device, info->inode}).second) continue;  // met before (a bind mount)
    }
    const Text dir = current.empty() || EndsInSeparator(current) ? current : current + platform::kPathSeparator;
    std::vector<Text> files;
    std::vector<Text> subfolders;
    const bool listed = platform::ListFolder(current, [&](const Text& name, platform::EntryKind kind) {
      switch (kind) {
        case platform::EntryKind::Folder:
          subfolders.push_back(name);
          break;
        case platform::EntryKind::LinkToFile:
        case platform::EntryKind::LinkToFolder:
          if (links != nullptr) links->push_back(dir + name);
          break;
        // Other kinds are listed too: converting them fails and is reported.
        case platform::EntryKind::File:
        case platform::EntryKind::Other:
          files.push_back(name);
          break;
      }
    });
    if (!listed && unread != nullptr) unread->push_back(current);
    // Masks form the outer loop: names come grouped by mask, and one that matches two masks is
    // appended twice.
    for (const Text& mask : maskList) {
      for (const Text& name : files) {
        if (!MatchesMask(name, mask)) continue;
        list.push_back(fullPath ? dir + name : name);
        platform::PumpMessages();
      }
    }
    // Masks do not apply to folder names: with "*.txt", a subfolder "src" is still searched.
    if (recurse) {
      for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it) toSearch.push_back(dir + *it);
    }
  }
  return list.size();
}

}  // namespace qerith
