/*
 * Holds the definitions behind operations that kernel32.h declares, each line tying a function's
 * name to the library it is bound from. Callers include the header alone and call through these
 * objects. A new operation takes one line here and one in the header, under the same name.
 */
#include "platform/win32/kernel32.h"

namespace qerith::platform::win32::kernel32 {

QERITH_DEFINE_OPERATION(kLibrary, CancelIoEx);
QERITH_DEFINE_OPERATION(kLibrary, CloseHandle);
// A client may connect between the pipe's creation and this call; it then returns zero with
// ERROR_PIPE_CONNECTED, which means a usable connection.
QERITH_DEFINE_OPERATION(kLibrary, ConnectNamedPipe);
QERITH_DEFINE_OPERATION(kLibrary, CreateDirectoryA);
QERITH_DEFINE_OPERATION(kLibrary, CreateEventW);
QERITH_DEFINE_OPERATION(kLibrary, CreateFileA);
QERITH_DEFINE_OPERATION(kLibrary, CreateFileW);
QERITH_DEFINE_OPERATION(kLibrary, CreateMutexW);
QERITH_DEFINE_OPERATION(kLibrary, CreateNamedPipeW);
QERITH_DEFINE_OPERATION(kLibrary, CreateProcessA);
QERITH_DEFINE_OPERATION(kLibrary, CreateWaitableTimerA);
QERITH_DEFINE_OPERATION(kLibrary, DeleteFileA);
QERITH_DEFINE_OPERATION(kLibrary, FindClose);
QERITH_DEFINE_OPERATION(kLibrary, FindFirstFileA);
QERITH_DEFINE_OPERATION(kLibrary, FindNextFileA);
QERITH_DEFINE_OPERATION(kLibrary, FindResourceW);
QERITH_DEFINE_OPERATION(kLibrary, FlushFileBuffers);
QERITH_DEFINE_OPERATION(kLibrary, FlushInstructionCache);
QERITH_DEFINE_OPERATION(kLibrary, GetCommandLineA);
QERITH_DEFINE_OPERATION(kLibrary, GetConsoleMode);
QERITH_DEFINE_OPERATION(kLibrary, GetConsoleOutputCP);
QERITH_DEFINE_OPERATION(kLibrary, GetConsoleScreenBufferInfo);
QERITH_DEFINE_OPERATION(kLibrary, GetCurrentProcess);
QERITH_DEFINE_OPERATION(kLibrary, GetCurrentProcessId);
QERITH_DEFINE_OPERATION(kLibrary, GetCurrentThread);
QERITH_DEFINE_OPERATION(kLibrary, GetCurrentThreadId);
QERITH_DEFINE_OPERATION(kLibrary, GetFileAttributesA);
QERITH_DEFINE_OPERATION(kLibrary, GetFileAttributesExA);
QERITH_DEFINE_OPERATION(kLibrary, GetFileInformationByHandle);
QERITH_DEFINE_OPERATION(kLibrary, GetFileType);
// The result excludes the terminating zero on success but includes it when the buffer is too
// small. For a full path of 300 characters, AbsolutePath offers 260, gets 301, resizes to that and
// gets 300.
QERITH_DEFINE_OPERATION(kLibrary, GetFullPathNameA);
QERITH_DEFINE_OPERATION(kLibrary, GetLastError);
// A result equal to the buffer's size means a cut path, so ExecutablePath doubles and retries: 300
// characters fill 260, then fit in 520.
QERITH_DEFINE_OPERATION(kLibrary, GetModuleFileNameA);
QERITH_DEFINE_OPERATION(kLibrary, GetNamedPipeServerProcessId);
QERITH_DEFINE_OPERATION(kLibrary, GetOverlappedResult);
QERITH_DEFINE_OPERATION(kLibrary, GetStdHandle);
QERITH_DEFINE_OPERATION(kLibrary, GetSystemDirectoryA);
QERITH_DEFINE_OPERATION(kLibrary, GetSystemInfo);
QERITH_DEFINE_OPERATION(kLibrary, GetVersionExA);
QERITH_DEFINE_OPERATION(kLibrary, IsDBCSLeadByteEx);
QERITH_DEFINE_OPERATION(kLibrary, LoadResource);
QERITH_DEFINE_OPERATION(kLibrary, LocalFree);
QERITH_DEFINE_OPERATION(kLibrary, LockFileEx);
QERITH_DEFINE_OPERATION(kLibrary, LockResource);
QERITH_DEFINE_OPERATION(kLibrary, MoveFileExA);
QERITH_DEFINE_OPERATION(kLibrary, MultiByteToWideChar);
QERITH_DEFINE_OPERATION(kLibrary, ProcessIdToSessionId);
QERITH_DEFINE_OPERATION(kLibrary, QueryPerformanceCounter);
QERITH_DEFINE_OPERATION(kLibrary, QueryPerformanceFrequency);
QERITH_DEFINE_OPERATION(kLibrary, ReadFile);
QERITH_DEFINE_OPERATION(kLibrary, RegisterWaitForSingleObject);
QERITH_DEFINE_OPERATION(kLibrary, ReleaseMutex);
// The system runs the handler on a thread of its own, which is why OnConsoleEvent passes the news
// on through an atomic flag.
QERITH_DEFINE_OPERATION(kLibrary, SetConsoleCtrlHandler);
QERITH_DEFINE_OPERATION(kLibrary, SetCurrentDirectoryA);
QERITH_DEFINE_OPERATION(kLibrary, SetEndOfFile);
QERITH_DEFINE_OPERATION(kLibrary, SetFileAttributesA);
QERITH_DEFINE_OPERATION(kLibrary, SetFilePointerEx);
QERITH_DEFINE_OPERATION(kLibrary, SetWaitableTimer);
QERITH_DEFINE_OPERATION(kLibrary, SizeofResource);
QERITH_DEFINE_OPERATION(kLibrary, Sleep);
QERITH_DEFINE_OPERATION(kLibrary, UnlockFileEx);
QERITH_DEFINE_OPERATION(kLibrary, UnregisterWaitEx);
QERITH_DEFINE_OPERATION(kLibrary, VirtualAlloc);
QERITH_DEFINE_OPERATION(kLibrary, VirtualProtect);
QERITH_DEFINE_OPERATION(kLibrary, WaitForSingleObject);
QERITH_DEFINE_OPERATION(kLibrary, WaitNamedPipeW);
QERITH_DEFINE_OPERATION(kLibrary, WideCharToMultiByte);
QERITH_DEFINE_OPERATION(kLibrary, WriteConsoleW);
QERITH_DEFINE_OPERATION(kLibrary, WriteFile);

// Written out because its type is the header's alias. constinit makes the compiler insist on
// constant initialisation, so the object is ready before any dynamic initialiser runs. The quoted
// name must match the export exactly: a misspelling still compiles.
constinit BoundFunction<FormatMessageAPointer> FormatMessageA{kLibrary, "FormatMessageA"};

}  // namespace qerith::platform::win32::kernel32
