#pragma once
// The operations of gdi32.dll that the program calls, each bound by name at its first call.
// Fonts and the colours of text.
#include "platform/win32/bound_function.h"
#include "platform/win32/windows_api.h"

namespace qerith::platform::win32::gdi32 {

inline constexpr char kLibrary[] = "gdi32.dll";

QERITH_DECLARE_OPERATION(CreateFontIndirectW);
QERITH_DECLARE_OPERATION(DeleteObject);
QERITH_DECLARE_OPERATION(SetBkColor);
QERITH_DECLARE_OPERATION(SetTextColor);

}  // namespace qerith::platform::win32::gdi32
