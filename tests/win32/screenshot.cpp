// Takes the screenshot of the README: Qerith.exe's window as the program shows it, in its skin,
// with the menu "设置" opened by the right button, cut from the screen into a 24-bit BMP file.
// Run by scripts/screenshot-windows while Qerith.exe runs on a virtual display under Wine.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

namespace {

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
  if (argc != 2) {
    std::fprintf(stderr, "usage: qerith_win32_screenshot OUTPUT.bmp\n");
    return 2;
  }
  HWND window = WaitFor(L"QerithMainWindow", 60);
  if (window == nullptr) {
    std::fprintf(stderr, "the window of Qerith.exe did not show\n");
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  RECT place{};
  GetWindowRect(window, &place);
  SetCursorPos(place.left + 170, place.top + 70);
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
  const bool written = WriteBitmap(argv[1], screen, area);
  ReleaseDC(nullptr, screen);
  PostMessageW(window, WM_CLOSE, 0, 0);
  std::printf("%s: %ldx%ld\n", argv[1], area.right - area.left, area.bottom - area.top);
  return written ? 0 : 1;
}
