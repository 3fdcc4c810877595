/*
 * Defines the two ntdll.dll bindings, with types from the header's aliases and exact export names.
 */
#include "platform/win32/ntdll.h"

namespace qerith::platform::win32::ntdll {

constinit BoundFunction<RtlGetNtVersionNumbersPointer> RtlGetNtVersionNumbers{kLibrary, "RtlGetNtVersionNumbers"};
constinit BoundFunction<RtlGetProductInfoPointer> RtlGetProductInfo{kLibrary, "RtlGetProductInfo"};

}  // namespace qerith::platform::win32::ntdll
