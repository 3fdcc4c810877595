#pragma once
// Why the system refused an operation, in its own terms: errno on Linux, GetLastError on
// Windows. Taken right after the call that failed, on the thread that made it, and kept with the
// problem it caused, so that a report can say why as well as what.
#include <cstdint>

#include "text/text.h"

namespace qerith::platform {

struct SystemError {
  std::uint32_t code = 0;  // 0 when none is known
  explicit operator bool() const { return code != 0; }
  bool operator==(const SystemError&) const = default;
};

// The calling thread's error of the last call that failed.
[[nodiscard]] SystemError LastSystemError();
// The system's own words for the error ("Permission denied"), in the system's encoding, without
// a closing line end or full stop; empty for none.
[[nodiscard]] Text SystemErrorText(SystemError error);

}  // namespace qerith::platform
