#pragma once
// The terminal behind the standard streams.

namespace qerith::platform {

bool StandardErrorIsTerminal();
int TerminalColumns();  // 80 when unknown

}  // namespace qerith::platform
