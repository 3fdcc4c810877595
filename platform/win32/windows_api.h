#pragma once
// The Windows headers, included one way everywhere in this folder. Some of their macros
// rename functions that share a name with ours (DeleteFile would become DeleteFileA), so
// those macros are dropped here.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#undef DeleteFile
#undef CreateFolder
