// Qerith.exe as a whole, under Wine: started with a path while the shell verb is on, it converts
// the path, shows its window as the form and creation leave it, writes its settings and the skin
// kit, and registers the verb as it ends; with the verb off it ignores the path, and Esc ends
// it; started with a path while its window runs, it hands the path over and ends. And the
// verb's registry entry, written quoted and removed by the command interpreter.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_folder.h"
#include "app/settings_file.h"
#include "common/md5.h"
#include "common/system_texts.h"
#include "common/whole_file.h"
#include "common/path_parts.h"
#include "platform/documents_folder.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/process.h"
#include "intake/win32/registry_verb.h"
#include "platform/win32/system_folder.h"
#include "platform/win32/windows_api.h"

namespace qerith {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kVerbKey[] = "AllFilesystemObjects\\shell\\Qerith";
constexpr char kCommandKey[] = "AllFilesystemObjects\\shell\\Qerith\\command";
constexpr LONG kKeptBySystem = WS_EX_TOPMOST | WS_EX_WINDOWEDGE;

Text Native(Utf8View utf8) { return platform::SystemTextFromUtf8(utf8); }
Text ProgramPath() { return FolderOfPath(platform::ExecutablePath()) + "Qerith.exe"; }

// The default value of the verb's command key; nullopt when the key is missing.
std::optional<Text> RegisteredCommand() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, kCommandKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
  char value[2048] = {};
  DWORD size = sizeof value, type = 0;
  const LONG read = RegQueryValueExA(key, "", nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(key);
  if (read != ERROR_SUCCESS || type != REG_SZ || size == 0 || value[size - 1] != '\0') return Text("(not a string)");
  return Text(value);
}

void RemoveVerbKey() {
  RegDeleteKeyA(HKEY_CLASSES_ROOT, kCommandKey);
  RegDeleteKeyA(HKEY_CLASSES_ROOT, kVerbKey);
}

std::wstring WindowText(HWND window) {
  wchar_t text[512] = {};
  GetWindowTextW(window, text, 512);
  return text;
}

// Qerith.exe, started with `arguments`; ended by the test or killed when the test is over.
class RunningProgram {
 public:
  explicit RunningProgram(const Text& arguments) {
    Text command = "\"" + ProgramPath() + "\" " + arguments;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    started_ =
        CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process_) != 0;
  }
  ~RunningProgram() {
    if (!started_) return;
    if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(process_.hProcess, 99);
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
  }
  bool started() const { return started_; }
  bool Ended() const { return started_ && WaitForSingleObject(process_.hProcess, 0) == WAIT_OBJECT_0; }

  // Its main window, once it shows; nullptr after 30 seconds.
  HWND WaitForWindow() {
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < end) {
      HWND window = nullptr;
      while ((window = FindWindowExW(nullptr, window, L"QerithMainWindow", nullptr)) != nullptr) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == process_.dwProcessId && IsWindowVisible(window)) return window;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return nullptr;
  }
  // Its exit code once it has ended; -1 when it has not within 30 seconds.
  long WaitForEnd() {
    if (WaitForSingleObject(process_.hProcess, 30000) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    return static_cast<long>(code);
  }

 private:
  bool started_ = false;
  PROCESS_INFORMATION process_{};
};

bool WaitForTitle(HWND window, const std::wstring& title) {
  const auto end = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < end) {
    if (WindowText(window) == title) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The settings of the built program, as its StartUp fixes them.
class ProgramTest : public ::testing::Test {
 protected:
  ProgramTest() {
    fs::create_directories(fs::path(platform::DocumentsFolder() + "\\tovrel\\soft\\"));
    RemoveVerbKey();
  }
  ~ProgramTest() override { RemoveVerbKey(); }
  Text ReadSetting(const Text& key) const { return settings_.Read(key); }
  bool WriteSetting(const Text& key, const Text& value) const { return settings_.Write(key, value); }

 private:
  const SettingsFile settings_{platform::DocumentsFolder() + "\\tovrel\\soft\\",
                               DigestText(ReadWholeFile(ProgramPath()))};
};

TEST_F(ProgramTest, WithTheVerbOnItConvertsItsCommandLineShowsItsWindowAndRegistersTheVerbAsItEnds) {
  WriteSetting(Native(texts::kKeyShellVerb), Native(texts::kTrue));
  test::TempFolder folder;
  const Text source = folder / "my files\\a b.txt";
  test::WriteFile(source, "the content");

  RunningProgram program("\"" + source + "\"");
  ASSERT_TRUE(program.started());
  HWND window = program.WaitForWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(WaitForTitle(window, L"当前已经全部处理完毕 "));
  EXPECT_TRUE(test::Exists(source + ".dlx"));
  EXPECT_FALSE(test::Exists(source));  // the box is ticked

  const LONG style = GetWindowLongW(window, GWL_STYLE);
  const LONG wanted = WS_THICKFRAME | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  EXPECT_EQ(style & wanted, wanted);
  EXPECT_EQ(style & WS_MAXIMIZEBOX, 0);
  const LONG extended = GetWindowLongW(window, GWL_EXSTYLE);
  EXPECT_EQ(extended & ~kKeptBySystem, WS_EX_LAYERED | WS_EX_ACCEPTFILES);
  EXPECT_NE(extended & WS_EX_TOPMOST, 0);
  RECT place{};
  GetWindowRect(window, &place);
  EXPECT_EQ(place.right - place.left, 380);
  EXPECT_EQ(place.bottom - place.top, 220);
  HWND box = FindWindowExW(window, nullptr, L"Button", L"删除源文件");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_CHECKED);

  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(program.WaitForEnd(), 0);

  // The verb, registered again as the program ended, quotes the program and the item.
  EXPECT_EQ(RegisteredCommand(), "\"" + ProgramPath() + "\" \"%1\"");
  EXPECT_EQ(ReadSetting(Native(texts::kKeySkinNumber)), "8");
  EXPECT_EQ(ReadSetting(Native(texts::kKeyProgramName)), "Qerith.exe");
  EXPECT_EQ(ReadSetting(Native(texts::kKeyShellVerb)), Native(texts::kTrue));
  // The program's folder has no kit, so the one it carries went into the system folder.
  const Bytes kit = ReadWholeFile(FolderOfPath(platform::ExecutablePath()) + "..\\skin_kit\\SkinH_EL.dll");
  ASSERT_FALSE(kit.empty());
  EXPECT_EQ(ReadWholeFile(platform::win32::SystemFolderPath() + "SkinH_EL.dll"), kit);
}

TEST_F(ProgramTest, WithTheVerbOffTheCommandLineIsIgnoredAndEscEndsTheProgram) {
  WriteSetting(Native(texts::kKeyShellVerb), Native(texts::kFalse));
  test::TempFolder folder;
  const Text source = folder / "x.txt";
  test::WriteFile(source, "stays");

  RunningProgram program("\"" + source + "\"");
  ASSERT_TRUE(program.started());
  HWND window = program.WaitForWindow();
  ASSERT_NE(window, nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_EQ(WindowText(window), L"Qerith 0.3x");
  EXPECT_TRUE(test::Exists(source));
  EXPECT_FALSE(test::Exists(source + ".dlx"));

  HWND box = FindWindowExW(window, nullptr, L"Button", L"删除源文件");
  PostMessageW(box != nullptr ? box : window, WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_EQ(program.WaitForEnd(), 0);
  EXPECT_EQ(RegisteredCommand(), std::nullopt);  // nothing registered while the verb is off
}

// The visible main windows of Qerith.exe that run now, of any process.
int QerithWindows() {
  int count = 0;
  HWND window = nullptr;
  while ((window = FindWindowExW(nullptr, window, L"QerithMainWindow", nullptr)) != nullptr) {
    if (IsWindowVisible(window)) ++count;
  }
  return count;
}

TEST_F(ProgramTest, StartedWithPathsWhileItsWindowRunsItHandsThemToThatWindowAndEnds) {
  WriteSetting(Native(texts::kKeyShellVerb), Native(texts::kTrue));
  test::TempFolder folder;
  const Text first = folder / "first.txt", second = folder / "second folder\\b.txt", third = folder / "c.txt";
  test::WriteFile(first, "one");
  test::WriteFile(second, "two");
  test::WriteFile(third, "three");

  RunningProgram running("\"" + first + "\"");
  ASSERT_TRUE(running.started());
  HWND window = running.WaitForWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(WaitForTitle(window, L"当前已经全部处理完毕 "));
  EXPECT_TRUE(test::Exists(first + ".dlx"));

  // Two programs of one shell action: both end at once, without a window of their own, and the
  // running window converts both items.
  RunningProgram handing("\"" + second + "\"");
  RunningProgram alsoHanding("\"" + third + "\"");
  ASSERT_TRUE(handing.started());
  ASSERT_TRUE(alsoHanding.started());
  EXPECT_EQ(handing.WaitForEnd(), 0);
  EXPECT_EQ(alsoHanding.WaitForEnd(), 0);
  const auto end = Clock::now() + std::chrono::seconds(30);
  auto converted = [](const Text& path) { return test::Exists(path + ".dlx") && !test::Exists(path); };
  while ((!converted(second) || !converted(third)) && Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(test::Exists(second + ".dlx"));
  EXPECT_TRUE(test::Exists(third + ".dlx"));
  EXPECT_FALSE(test::Exists(second));
  EXPECT_EQ(QerithWindows(), 1);
  EXPECT_TRUE(IsWindow(window));

  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(running.WaitForEnd(), 0);
  // With no window left, the next program is the window again.
  RunningProgram next("");
  ASSERT_TRUE(next.started());
  HWND nextWindow = next.WaitForWindow();
  ASSERT_NE(nextWindow, nullptr);
  PostMessageW(nextWindow, WM_CLOSE, 0, 0);
  EXPECT_EQ(next.WaitForEnd(), 0);
}

TEST_F(ProgramTest, ProgramsStartedTogetherWithNoWindowRunningMakeOneWindowThatConvertsAllTheirItems) {
  WriteSetting(Native(texts::kKeyShellVerb), Native(texts::kTrue));
  test::TempFolder folder;
  std::vector<Text> items;
  for (const char* name : {"one.txt", "two.txt", "three.txt"}) {
    items.push_back(folder / name);
    test::WriteFile(items.back(), name);
  }
  std::vector<std::unique_ptr<RunningProgram>> programs;
  for (const Text& item : items) programs.push_back(std::make_unique<RunningProgram>("\"" + item + "\""));
  auto converted = [](const Text& path) { return test::Exists(path + ".dlx") && !test::Exists(path); };
  const auto end = Clock::now() + std::chrono::seconds(30);
  while (!std::all_of(items.begin(), items.end(), converted) && Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  for (const Text& item : items) EXPECT_TRUE(converted(item)) << item;
  // One of them is the window; the others handed their items to it and ended.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(QerithWindows(), 1);
  EXPECT_EQ(std::count_if(programs.begin(), programs.end(), [](const auto& p) { return p->Ended(); }), 2);
  HWND window = FindWindowExW(nullptr, nullptr, L"QerithMainWindow", nullptr);
  ASSERT_NE(window, nullptr);
  PostMessageW(window, WM_CLOSE, 0, 0);
  for (auto& program : programs) EXPECT_EQ(program->WaitForEnd(), 0);
}

TEST(ShellVerbRegistry, TheEntryIsWrittenQuotedAndRemovedByTheCommandInterpreter) {
  RemoveVerbKey();
  auto verb = std::make_unique<win32::RegistryShellVerb>();
  const Text program = "C:\\Program Files\\Qerith Tools\\Qerith.exe";
  ASSERT_TRUE(verb->Register(program));
  EXPECT_EQ(RegisteredCommand(), "\"C:\\Program Files\\Qerith Tools\\Qerith.exe\" \"%1\"");
  // Writing again replaces the value of the key that is there.
  ASSERT_TRUE(verb->Register("D:\\Q.exe"));
  EXPECT_EQ(RegisteredCommand(), "\"D:\\Q.exe\" \"%1\"");

  // Removal runs the command interpreter and waits for it: the key is gone when it returns.
  EXPECT_TRUE(verb->Remove());
  EXPECT_EQ(RegisteredCommand(), std::nullopt);
  HKEY key = nullptr;
  EXPECT_NE(RegOpenKeyExA(HKEY_CLASSES_ROOT, kVerbKey, 0, KEY_READ, &key), ERROR_SUCCESS);
  // With no key to remove the command still starts: the removal counts as done.
  EXPECT_TRUE(verb->Remove());
}

}  // namespace
}  // namespace qerith
