// Takes the screenshot of the README: Qerith.exe's window as the program shows it, in its skin,
// with a job under way (its progress bar and "停止") and the menu "设置" opened by the right
// button, cut from the screen into a 24-bit BMP file. Run by scripts/screenshot-windows on a
// virtual display under Wine: it turns the shell verb on, so that Qerith.exe converts the path
// it is started with, and starts Qerith.exe on a large file of its own.
#include <windows.h>
// The Windows headers' name for WriteProfileStringA would rename the settings file's own.
#undef WriteProfileString

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/settings_file.h"
#include "common/md5.h"
#include "common/system_texts.h"
#include "common/whole_file.h"
#include "platform/documents_folder.h"
#include "platform/encoding.h"

namespace {

// Large enough that the job is still under way when the picture is taken.
constexpr int kLargeFileMiB = 1024;

// Turns the shell verb on for the build of `program`, as its menu item would.
void TurnShellVerbOn(const std::string& program) {
  const qerith::Text folder = qerith::platform::DocumentsFolder() + "\\tovrel\\soft\\";
  std::filesystem::create_directories(folder);
  const qerith::SettingsFile settings(folder, qerith::DigestText(qerith::ReadWholeFile(program)));
  settings.Write(qerith::platform::SystemTextFromUtf8(qerith::texts::kKeyShellVerb),
                 qerith::platform::SystemTextFromUtf8(qerith::texts::kTrue));
}

void WriteLargeFile(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  const std::string block(1 << 20, 'q');
  for (int i = 0; i < kLargeFileMiB; ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
}

bool Start(const std::string& program, const std::string& path, PROCESS_INFORMATION& process) {
  std::string command = "\"" + program + "\" \"" + path + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  return CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process) != 0;
}

using Clock = std::chrono::steady_clock;

HWND WaitFor(const wchar_t* windowClass, int seconds) {
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < end) {
    HWND window = FindWindowW(windowClass, nullptr);
    if (window != nullptr && IsWindowVisible(window)) return window;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return nullptr;
}

void Click(DWORD down, DWORD up) {
  INPUT inputs[2] = {};
  inputs[0].type = inputs[1].type = INPUT_MOUSE;
  inputs[0].mi.dwFlags = down;
  inputs[1].mi.dwFlags = up;
  SendInput(2, inputs, sizeof inputs[0]);
}

bool WriteBitmap(const char* path, HDC screen, const RECT& area) {
  const int width = area.right - area.left, height = area.bottom - area.top;
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;  // bottom-up, as BMP files keep their rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr) return false;
  HGDIOBJ previous = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
  GdiFlush();
  const DWORD rowSize = static_cast<DWORD>((width * 3 + 3) & ~3);
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;  // "BM"
  file.bfOffBits = sizeof file + sizeof info.bmiHeader;
  file.bfSize = file.bfOffBits + rowSize * static_cast<DWORD>(height);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(&file), sizeof file);
  out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof info.bmiHeader);
  out.write(static_cast<const char*>(bits), static_cast<std::streamsize>(rowSize) * height);
  SelectObject(memory, previous);
  DeleteObject(bitmap);
  DeleteDC(memory);
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: qerith_win32_screenshot QERITH.EXE WORK-FOLDER OUTPUT.bmp\n");
    return 2;
  }
  const std::string program = argv[1], large = std::string(argv[2]) + "\\large.bin";
  TurnShellVerbOn(program);
  WriteLargeFile(large);
  PROCESS_INFORMATION process{};
  if (!Start(program, large, process)) {
    std::fprintf(stderr, "Qerith.exe did not start\n");
    return 1;
  }
  HWND window = WaitFor(L"QerithMainWindow", 60);
  if (window == nullptr) {
    std::fprintf(stderr, "the window of Qerith.exe did not show\n");
    return 1;
  }
  // The job under way: its progress bar shows.
  const auto end = Clock::now() + std::chrono::seconds(60);
  HWND bar = nullptr;
  while (Clock::now() < end && (bar == nullptr || !IsWindowVisible(bar) || SendMessageW(bar, 0x0408, 0, 0) < 10)) {
    bar = FindWindowExW(window, nullptr, L"msctls_progress32", nullptr);  // 0x0408: PBM_GETPOS
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (bar == nullptr || !IsWindowVisible(bar)) {
    std::fprintf(stderr, "the job's progress did not show\n");
    return 1;
  }
  RECT place{};
  GetWindowRect(window, &place);
  SetCursorPos(place.left + 200, place.top + 110);
  Click(MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP);
  HWND menu = WaitFor(L"#32768", 10);
  if (menu == nullptr) {
    std::fprintf(stderr, "the menu did not open\n");
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  RECT menuPlace{}, area{};
  GetWindowRect(menu, &menuPlace);
  UnionRect(&area, &place, &menuPlace);
  HDC screen = GetDC(nullptr);
  const bool written = WriteBitmap(argv[3], screen, area);
  ReleaseDC(nullptr, screen);
  // Closing stops the job cleanly; the large file stays as it was.
  PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
  PostMessageW(window, WM_CLOSE, 0, 0);
  WaitForSingleObject(process.hProcess, 30000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  DeleteFileA(large.c_str());
  std::printf("%s: %ldx%ld\n", argv[3], area.right - area.left, area.bottom - area.top);
  return written ? 0 : 1;
}
