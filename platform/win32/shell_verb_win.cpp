// The shell verb on Windows: the default value of
// HKEY_CLASSES_ROOT\AllFilesystemObjects\shell\Qerith\command, which the shell runs for the
// chosen file or folder. The program's path and the placeholder are both quoted, so that a
// path with blanks is neither cut at its first blank (where another program could be planted)
// nor split into several requests.
#include "platform/shell_verb.h"

#include <string>

#include "common/system_texts.h"
#include "platform/win32/advapi32.h"
#include "platform/win32/kernel32.h"

namespace qerith::platform {
namespace {

namespace k32 = win32::kernel32;
namespace reg = win32::advapi32;

Text VerbKey() { return "AllFilesystemObjects\\shell\\" + Text(texts::kShellVerbName); }

// The system folder with its final backslash, empty when unknown.
Text SystemDirectory() {
  char buffer[MAX_PATH + 1] = {};
  const UINT length = k32::GetSystemDirectoryA(buffer, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH) return Text();
  Text folder(buffer, length);
  if (folder.back() != '\\') folder += '\\';
  return folder;
}

class RegistryShellVerb final : public ShellVerb {
 public:
  bool Register(const Text& programPath) override {
    const Text key = VerbKey() + "\\command";
    HKEY handle = nullptr;
    if (reg::RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_WRITE, &handle) != ERROR_SUCCESS) {
      handle = nullptr;
      if (reg::RegCreateKeyA(HKEY_CLASSES_ROOT, key.c_str(), &handle) != ERROR_SUCCESS) return false;
    }
    const Text command = "\"" + programPath + "\" \"%1\"";
    const LONG written = reg::RegSetValueExA(handle, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                                             static_cast<DWORD>(command.size() + 1));
    reg::RegCloseKey(handle);
    return written == ERROR_SUCCESS;
  }

  // Runs "cmd /c REG delete ... /f" hidden and waits for it; true when it started. The command
  // interpreter is named by its full path and starts in the system folder, so that neither it
  // nor the REG it runs can come from the program's folder or the search path.
  bool Remove() override {
    const Text system = SystemDirectory();
    if (system.empty()) return false;
    const Text interpreter = system + "cmd.exe";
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
};

}  // namespace

std::unique_ptr<ShellVerb> CreateShellVerb() { return std::make_unique<RegistryShellVerb>(); }

}  // namespace qerith::platform
