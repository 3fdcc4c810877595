#pragma once
// The parts of a path, in the system's spelling (platform/paths.h gives the separator).
#include "text/text.h"

namespace qerith {

// The last component's text from its last "." on, the "." included; empty when it has none.
Text ExtensionOfPath(const Text& path);
// True when the extension is ".dlx" exactly (letter case counts).
bool IsEncryptedFileName(const Text& path);
// The last component; empty when the path ends in a separator.
Text FileNameOfPath(const Text& path);
// The path up to and including its last separator; empty when it has none.
Text FolderOfPath(const Text& path);
// The folder and the name with exactly one separator between them.
Text JoinPath(const Text& folder, const Text& name);
// Whether the path's last character is a separator (its last byte alone may be the second
// half of a double-byte character).
bool EndsInSeparator(const Text& path);
// The path with its final separators removed (a root keeps its one).
Text WithoutTrailingSeparators(const Text& path);

// A name that can stand for one file in a folder of this system: not empty, not "." or "..",
// and holding no separator of this system ("/"; on Windows also "\\") and no zero byte. A name
// recorded by the other system is judged here as it is: "a\\b" is one file's name on Linux.
bool IsPlainFileName(const Text& name);

// "a.txt" with n = 2 becomes "a (2).txt"; "notes" becomes "notes (2)".
Text NumberedName(const Text& name, int n);
// "a.txt.dlx" with n = 2 becomes "a.txt (2).dlx": the number goes before ".dlx".
Text NumberedEncryptedName(const Text& name, int n);

}  // namespace qerith
