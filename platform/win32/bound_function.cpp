#include "platform/win32/bound_function.h"

#include <cstdio>
#include <cstdlib>

#include "platform/win32/windows_api.h"

namespace qerith::platform::win32 {
namespace {

constexpr int kUnboundExitCode = 3;

// Binding rests on two operations that come from the import table: kernel32 is part of every
// process, and every other operation, LoadLibraryExA included, is found through them.
HMODULE Kernel32() {
  static const HMODULE module = ::GetModuleHandleA("kernel32.dll");
  return module;
}

template <typename Pointer>
Pointer Kernel32Operation(const char* name) {
  if (Kernel32() == nullptr) return nullptr;
  return reinterpret_cast<Pointer>(reinterpret_cast<AnyFunction>(::GetProcAddress(Kernel32(), name)));
}

// Systems that understand the LOAD_LIBRARY_SEARCH_* flags also have AddDllDirectory.
bool KnowsSearchFlags() { return Kernel32Operation<AnyFunction>("AddDllDirectory") != nullptr; }

HMODULE LoadFromSystemFolder(const char* library) {
  auto loadLibraryEx = Kernel32Operation<decltype(&::LoadLibraryExA)>("LoadLibraryExA");
  if (loadLibraryEx == nullptr) return nullptr;
  if (KnowsSearchFlags()) return loadLibraryEx(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  // Older systems: name the file in the system folder in full, so no other folder is searched.
  auto getSystemDirectory = Kernel32Operation<decltype(&::GetSystemDirectoryA)>("GetSystemDirectoryA");
  char folder[MAX_PATH];
  UINT length = getSystemDirectory != nullptr ? getSystemDirectory(folder, MAX_PATH) : 0;
  if (length == 0 || length >= MAX_PATH) return nullptr;
  std::string path(folder, length);
  path += '\\';
  path += library;
  return loadLibraryEx(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

// The file `library` in the program's own folder, when there is one.
HMODULE LoadFromProgramFolder(const char* library) {
  auto getModuleFileName = Kernel32Operation<decltype(&::GetModuleFileNameA)>("GetModuleFileNameA");
  auto getFileAttributes = Kernel32Operation<decltype(&::GetFileAttributesA)>("GetFileAttributesA");
  auto loadLibraryEx = Kernel32Operation<decltype(&::LoadLibraryExA)>("LoadLibraryExA");
  if (getModuleFileName == nullptr || getFileAttributes == nullptr || loadLibraryEx == nullptr) return nullptr;
  std::string self(32768, '\0');
  DWORD length = getModuleFileName(nullptr, self.data(), static_cast<DWORD>(self.size()));
  if (length == 0 || length >= self.size()) return nullptr;
  self.resize(length);
  std::size_t slash = self.find_last_of("\\/");
  if (slash == std::string::npos) return nullptr;
  std::string path = self.substr(0, slash + 1) + library;
  DWORD attributes = getFileAttributes(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return nullptr;
  // Its own dependencies come from its folder and the system folder, never the search path.
  DWORD flags = KnowsSearchFlags() ? LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32
                                   : LOAD_WITH_ALTERED_SEARCH_PATH;
  return loadLibraryEx(path.c_str(), nullptr, flags);
}

void ShowAndEnd(const char* library, const char* operation) {
  const std::string message = UnboundMessage(library, operation);
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  // A program without a console has nobody reading its standard error: tell the user in a box.
  auto getStdHandle = Kernel32Operation<decltype(&::GetStdHandle)>("GetStdHandle");
  HANDLE error = getStdHandle != nullptr ? getStdHandle(STD_ERROR_HANDLE) : nullptr;
  if (error == nullptr || error == INVALID_HANDLE_VALUE) {
    using MessageBoxPointer = decltype(&::MessageBoxA);
    if (auto box = reinterpret_cast<MessageBoxPointer>(FindOperation("user32.dll", "MessageBoxA"))) {
      box(nullptr, message.c_str(), "Qerith", MB_OK | MB_ICONERROR | MB_TASKMODAL);
    }
  }
  std::_Exit(kUnboundExitCode);
}

std::atomic<UnboundAction> g_unboundAction{ShowAndEnd};

}  // namespace

AnyFunction FindOperation(const char* library, const char* operation, LibraryPlace place) {
  if (library == nullptr || operation == nullptr) return nullptr;
  HMODULE module = nullptr;
  if (place == LibraryPlace::ProgramFolderFirst) module = LoadFromProgramFolder(library);
  if (module == nullptr) module = LoadFromSystemFolder(library);
  if (module == nullptr) return nullptr;
  // The module stays loaded for the life of the process, as the kept address needs.
  return reinterpret_cast<AnyFunction>(::GetProcAddress(module, operation));
}

UnboundAction SetUnboundAction(UnboundAction action) {
  return g_unboundAction.exchange(action != nullptr ? action : ShowAndEnd);
}

std::string UnboundMessage(const char* library, const char* operation) {
  return std::string("Qerith cannot go on: the operation \"") + operation + "\" of the library \"" + library +
         "\" cannot be found.";
}

AnyFunction BindOperation(const char* library, const char* operation, LibraryPlace place) {
  // Binding happens inside the first call of an operation, often just before the caller asks
  // for the error of an earlier call: it must leave that error as it found it.
  auto getLastError = Kernel32Operation<decltype(&::GetLastError)>("GetLastError");
  auto setLastError = Kernel32Operation<decltype(&::SetLastError)>("SetLastError");
  const DWORD error = getLastError != nullptr ? getLastError() : 0;
  AnyFunction address = FindOperation(library, operation, place);
  if (address == nullptr) g_unboundAction.load()(library, operation);
  if (setLastError != nullptr) setLastError(error);
  return address;
}

}  // namespace qerith::platform::win32
