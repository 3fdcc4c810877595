/*
 * Declares the objects through which the program calls kernel32.dll, so that a call reads like the
 * plain Windows function but goes through a binding. The macro lines cover operations whose type
 * can be taken from the system's own declaration, while FormatMessageA has its type spelt out at
 * the end. Names ending in A take text in the ANSI code page and those ending in W take UTF-16, so
 * callers convert before they cross from one kind to the other.
 */
#pragma once
// The operations of kernel32.dll that the program calls, each bound by name at its first call.
// Files, folders, pipes, code pages, the console, timers and waits, memory, resources,
// processes, the system's messages for errors and its version.
#include "platform/win32/bound_function.h"
#include "platform/win32/windows_api.h"

namespace qerith::platform::win32::kernel32 {

// Being inline, this is one array shared by all files that include the header. The other
// libraries' headers use the same name, kept apart by their namespaces.
inline constexpr char kLibrary[] = "kernel32.dll";

// Only requests cancellation: the OVERLAPPED and its buffer must stay alive until the operation
// has really completed, which GetOverlappedResult can wait for.
QERITH_DECLARE_OPERATION(CancelIoEx);
QERITH_DECLARE_OPERATION(CloseHandle);
QERITH_DECLARE_OPERATION(ConnectNamedPipe);
QERITH_DECLARE_OPERATION(CreateDirectoryA);
QERITH_DECLARE_OPERATION(CreateEventW);
QERITH_DECLARE_OPERATION(CreateFileA);
QERITH_DECLARE_OPERATION(CreateFileW);
QERITH_DECLARE_OPERATION(CreateMutexW);
QERITH_DECLARE_OPERATION(CreateNamedPipeW);
QERITH_DECLARE_OPERATION(CreateProcessA);
QERITH_DECLARE_OPERATION(CreateWaitableTimerA);
QERITH_DECLARE_OPERATION(DeleteFileA);
// Search handles from FindFirstFileA are closed with this, not with CloseHandle.
QERITH_DECLARE_OPERATION(FindClose);
QERITH_DECLARE_OPERATION(FindFirstFileA);
QERITH_DECLARE_OPERATION(FindNextFileA);
QERITH_DECLARE_OPERATION(FindResourceW);
QERITH_DECLARE_OPERATION(FlushFileBuffers);
QERITH_DECLARE_OPERATION(FlushInstructionCache);
QERITH_DECLARE_OPERATION(GetCommandLineA);
QERITH_DECLARE_OPERATION(GetConsoleMode);
QERITH_DECLARE_OPERATION(GetConsoleOutputCP);
QERITH_DECLARE_OPERATION(GetConsoleScreenBufferInfo);
QERITH_DECLARE_OPERATION(GetCurrentProcess);
QERITH_DECLARE_OPERATION(GetCurrentProcessId);
QERITH_DECLARE_OPERATION(GetCurrentThread);
QERITH_DECLARE_OPERATION(GetCurrentThreadId);
QERITH_DECLARE_OPERATION(GetFileAttributesA);
QERITH_DECLARE_OPERATION(GetFileAttributesExA);
QERITH_DECLARE_OPERATION(GetFileInformationByHandle);
QERITH_DECLARE_OPERATION(GetFileType);
QERITH_DECLARE_OPERATION(GetFullPathNameA);
// The code belongs to the calling thread and later calls may overwrite it, so read it straight
// after the failure.
QERITH_DECLARE_OPERATION(GetLastError);
QERITH_DECLARE_OPERATION(GetModuleFileNameA);
QERITH_DECLARE_OPERATION(GetNamedPipeServerProcessId);
QERITH_DECLARE_OPERATION(GetOverlappedResult);
QERITH_DECLARE_OPERATION(GetStdHandle);
QERITH_DECLARE_OPERATION(GetSystemDirectoryA);
QERITH_DECLARE_OPERATION(GetSystemInfo);
QERITH_DECLARE_OPERATION(GetVersionExA);
QERITH_DECLARE_OPERATION(IsDBCSLeadByteEx);
QERITH_DECLARE_OPERATION(LoadResource);
// Releases memory the system allocated with LocalAlloc, such as a message FormatMessageA was told
// to allocate itself.
QERITH_DECLARE_OPERATION(LocalFree);
QERITH_DECLARE_OPERATION(LockFileEx);
QERITH_DECLARE_OPERATION(LockResource);
QERITH_DECLARE_OPERATION(MoveFileExA);
QERITH_DECLARE_OPERATION(MultiByteToWideChar);
QERITH_DECLARE_OPERATION(ProcessIdToSessionId);
QERITH_DECLARE_OPERATION(QueryPerformanceCounter);
QERITH_DECLARE_OPERATION(QueryPerformanceFrequency);
QERITH_DECLARE_OPERATION(ReadConsoleW);
QERITH_DECLARE_OPERATION(ReadFile);
QERITH_DECLARE_OPERATION(RegisterWaitForSingleObject);
QERITH_DECLARE_OPERATION(ReleaseMutex);
QERITH_DECLARE_OPERATION(SetConsoleCtrlHandler);
QERITH_DECLARE_OPERATION(SetConsoleMode);
QERITH_DECLARE_OPERATION(SetCurrentDirectoryA);
QERITH_DECLARE_OPERATION(SetEndOfFile);
QERITH_DECLARE_OPERATION(SetFileAttributesA);
QERITH_DECLARE_OPERATION(SetFilePointerEx);
QERITH_DECLARE_OPERATION(SetWaitableTimer);
QERITH_DECLARE_OPERATION(SizeofResource);
QERITH_DECLARE_OPERATION(Sleep);
QERITH_DECLARE_OPERATION(UnlockFileEx);
// Given INVALID_HANDLE_VALUE as the completion event, it waits for running callbacks to finish;
// without that wait, a callback may still be using its context.
QERITH_DECLARE_OPERATION(UnregisterWaitEx);
QERITH_DECLARE_OPERATION(VirtualAlloc);
QERITH_DECLARE_OPERATION(VirtualProtect);
QERITH_DECLARE_OPERATION(WaitForSingleObject);
QERITH_DECLARE_OPERATION(WaitNamedPipeW);
QERITH_DECLARE_OPERATION(WideCharToMultiByte);
QERITH_DECLARE_OPERATION(WriteConsoleW);
QERITH_DECLARE_OPERATION(WriteFile);

// The system's message for an error. Its last parameter, a va_list pointer, carries attributes
// that a template argument drops, so its type is spelt out; the program passes no arguments.
using FormatMessageAPointer = DWORD(WINAPI*)(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId,
                                             LPSTR buffer, DWORD size, void* arguments);
// Only a declaration; the one object lives in kernel32.cpp, and its type there must stay the same.
extern BoundFunction<FormatMessageAPointer> FormatMessageA;

}  // namespace qerith::platform::win32::kernel32
