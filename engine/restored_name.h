#pragma once
// The name a ".dlx" file comes back under, and whether the name recorded for an encryption
// comes back whole. The log keeps names in its own code page: the rules for a name apply once it
// is a file name again, so that no second byte of a double-byte character is taken for a
// separator.
#include "engine/file_report.h"
#include "text/text.h"

namespace qerith {

class NameLog;

struct RestoredName {
  Text name;
  FileProblem problem = FileProblem::None;      // why there is none
  FileProblem keptBecause = FileProblem::None;  // why the ".dlx" file stays whatever happens
};

// The file name that the log gives the content of the ".dlx" file at `encryptedPath` back under
// (the record named like the file wins), or why there is none.
RestoredName NameFromLog(const NameLog& names, const Text& digest, const Text& encryptedPath);
// As NameFromLog; but with `withoutRecord`, a content the log holds no name for comes back
// under the file's own name without ".dlx", and the ".dlx" file is kept.
RestoredName RestoredNameOf(const NameLog& names, const Text& digest, const Text& encryptedPath, bool withoutRecord);
// The file's own name without ".dlx".
Text NameWithoutRecord(const Text& encryptedPath);
// Where decrypting the file may find its output already: beside it under its own name without
// ".dlx", which the log prefers when it holds it; empty when that is no name of a file.
Text LikelyRestoredPath(const Text& encryptedPath);
// Whether `names` gives the source's name back whole for its encryption placed at `placed`: the
// name recorded under `digest` must survive the record's format, and the log must choose it for
// a file of that name.
bool NameComesBack(const NameLog& names, const Text& digest, const LogName& recorded, const Text& sourcePath,
                   const Text& placed);

}  // namespace qerith
