#pragma once
// The program's own files, which no job ever converts wherever a walk meets them: the name log
// and every file the name store keeps beside it, the jobs' ledgers, logs moved aside, the
// settings file, and work files in the folders of either.
#include <vector>

#include "text/text.h"
#include "platform/files.h"

namespace qerith {

class NameStore;

class ProgramFiles {
 public:
  // The store's files, and `others` of the program (the settings file).
  ProgramFiles(const NameStore& store, const std::vector<Text>& others);

  // Whether the file at `path`, which is `info`, is one of the program's own. Compares
  // objects, not names alone: a user's file that merely shares a name elsewhere is not.
  bool Contains(const Text& path, const platform::PathInfo& info) const;

 private:
  struct Place {
    Text folder;
    std::vector<Text> names;  // of the files
    Text logName;             // the name log's, where it lies: jobs' ledgers and logs moved aside too
  };
  // Whether a file of this name in the place's folder would be one of the program's.
  static bool NamedLike(const Place& place, const Text& name);
  bool IsKnown(const platform::PathInfo& info) const;

  std::vector<Place> places_;
  // The objects of the places' files when the job began, met under any name (a hard link);
  // met under their own names, they are known by their folder.
  std::vector<platform::PathInfo> known_;
};

}  // namespace qerith
