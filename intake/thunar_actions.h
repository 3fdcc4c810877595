#pragma once
// Thunar's custom actions (uca.xml): one XML file of <action> elements that is the user's as
// much as ours. Our action is added and removed by its unique id; every other byte of the file
// stays as it was. The file is read by a small scanner that only finds the <action> elements
// under <actions> and refuses anything it does not understand (a document type other than the
// plain one of the systems' files, an encoding other than UTF-8, text or other elements between
// the actions, tags that do not nest), so that a file it cannot be sure of is left alone.
#include <optional>

#include "text/text.h"

namespace qerith {

// The unique id that tells our action from the user's.
inline constexpr const char* kThunarActionId = "qerith-shell-verb";

// Our action for a command line (already quoted for a shell), as Thunar writes its own: for
// files and folders of every kind, one line per element, indented with a tab.
Text ThunarAction(const Text& command);

// The file with our action in place of any earlier one of ours (or, where there was none, at
// the end of the list); nullopt when the file is not understood. An empty file counts as one
// that lists nothing.
std::optional<Text> WithThunarAction(const Text& file, const Text& action);
// The file without our action (unchanged when it had none); nullopt when it is not understood.
std::optional<Text> WithoutThunarAction(const Text& file);

// Text for an XML element's content: "&", "<", ">", quotes escaped.
Text XmlEscaped(const Text& text);

}  // namespace qerith
