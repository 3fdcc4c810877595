#pragma once
// The terminal behind the standard streams, and text written to them.
#include <optional>
#include <string>

#include "text/text.h"

namespace qerith::platform {

bool StandardErrorIsTerminal();
int TerminalColumns();  // 80 when unknown

enum class StandardStream { Output, Error };
// Writes the text ("\n" ending lines) to standard output or error, as a user of this system
// reads it there. On Linux its UTF-8 bytes. On Windows, to a console as wide characters, so that
// every name shows whatever the console's code page; to a pipe or a file in the console's
// output code page (the ANSI code page when the program has no console), with CR LF line ends,
// as the system's own console programs write and the next program of a pipe reads; a character
// that code page lacks becomes its default character.
void WriteStandardText(StandardStream stream, Utf8View text);

// Shows the prompt on the terminal and reads one line from it without echoing it (a secret),
// in UTF-8 without its line end; nullopt where the program has no terminal or the input ended.
// The caller wipes what it gets.
std::optional<std::string> ReadSecretLine(Utf8View prompt);

}  // namespace qerith::platform
