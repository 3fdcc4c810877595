#pragma once
// The operations of ntdll.dll that the program calls, each bound by name at its first call.
// The system's true version numbers and its product type; the system exports both without
// declaring them.
#include "platform/win32/bound_function.h"
#include "platform/win32/windows_api.h"

namespace qerith::platform::win32::ntdll {

inline constexpr char kLibrary[] = "ntdll.dll";

using RtlGetNtVersionNumbersPointer = void(WINAPI*)(DWORD* major, DWORD* minor, DWORD* build);
using RtlGetProductInfoPointer = BOOLEAN(WINAPI*)(DWORD major, DWORD minor, DWORD servicePackMajor,
                                                  DWORD servicePackMinor, DWORD* productType);

extern BoundFunction<RtlGetNtVersionNumbersPointer> RtlGetNtVersionNumbers;
extern BoundFunction<RtlGetProductInfoPointer> RtlGetProductInfo;

}  // namespace qerith::platform::win32::ntdll
