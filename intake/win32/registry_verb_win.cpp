/*
 * Ties a shell verb to a program through one registry key, and unties it by deleting that key.
 * Register calls the registry directly and reports whether the command was stored, while Remove
 * leaves the deletion to REG in a hidden child process. Both take the key from VerbKey, so that
 * what one writes the other finds.
 */
#include "intake/win32/registry_verb.h"

#include <string>

#include "common/system_texts.h"
#include "platform/encoding.h"
#include "platform/win32/advapi32.h"
#include "platform/win32/kernel32.h"

namespace qerith::win32 {
namespace {

namespace k32 = platform::win32::kernel32;
namespace reg = platform::win32::advapi32;

Text VerbKey() { return "AllFilesystemObjects\\shell\\" + platform::SystemTextFromUtf8(texts::kShellVerbName); }

// The system folder with its final backslash, empty when unknown.
Text SystemDirectory() {
  char buffer[MAX_PATH + 1] = {};
  const UINT length = k32::GetSystemDirectoryA(buffer, MAX_PATH + 1);
  // When the buffer is too small the call returns the size it needs, which exceeds MAX_PATH, so
  // that result counts as unknown too.
  if (length == 0 || length > MAX_PATH) return Text();
  Text folder(buffer, length);
  if (folder.back() != '\\') folder += '\\';
  return folder;
}

}  // namespace

bool RegistryShellVerb::Register(const Text& programPath) {
  const Text key = VerbKey() + "\\command";
  HKEY handle = nullptr;
  if (reg::RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_WRITE, &handle) != ERROR_SUCCESS) {
    handle = nullptr;
    if (reg::RegCreateKeyA(HKEY_CLASSES_ROOT, key.c_str(), &handle) != ERROR_SUCCESS) return false;
  }
  const Text command = "\"" + programPath + "\" \"%1\"";
  // The size includes the terminating zero, as REG_SZ requires: 20 characters are stored as 21
  // bytes.
  const LONG written = reg::RegSetValueExA(handle, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                                           static_cast<DWORD>(command.size() + 1));
  reg::RegCloseKey(handle);
  return written == ERROR_SUCCESS;
}

bool RegistryShellVerb::Remove() {
  const Text system = SystemDirectory();
  if (system.empty()) return false;
  const Text interpreter = system + "cmd.exe";
  // Deletes the verb's own key, which takes "command" below it along; /f keeps REG from asking a
  // question in a hidden window.
  Text command = "\"" + interpreter + "\" /c REG delete \"HKEY_CLASSES_ROOT\\" + VerbKey() + "\" /f";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION process{};
  if (!k32::CreateProcessA(interpreter.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, system.c_str(),
                           &startup, &process)) {
    return false;
  }
  k32::WaitForSingleObject(process.hProcess, INFINITE);
  k32::CloseHandle(process.hThread);
  k32::CloseHandle(process.hProcess);
  return true;
}

}  // namespace qerith::win32
