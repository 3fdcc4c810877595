// The skin kit: written into the system folder only when the program's folder lacks it, a kit
// that cannot be bound leaves the program without a skin, and SkinH_EL.dll drawing a window in
// a skin's colours.
#include "app/win32/win32_skin_kit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "support/temp_folder.h"
#include "app/skin_data.h"
#include "app/skin_format.h"
#include "common/whole_file.h"
#include "common/path_parts.h"
#include "gui_test_support.h"
#include "platform/process.h"
#include "platform/win32/bound_function.h"

namespace qerith::win32 {
namespace {

namespace fs = std::filesystem;

// The kit as the build made it, beside the test programs' folder.
Text BuiltKitPath() { return FolderOfPath(platform::ExecutablePath()) + "..\\skin_kit\\SkinH_EL.dll"; }

TEST(SkinKit, TheKitIsWrittenIntoTheSystemFolderOnlyWhenTheProgramsFolderLacksIt) {
  test::TempFolder program, system;
  const Bytes module = {'M', 'Z', 1, 2, 3, 0, 4};
  Win32SkinKit kit(module, program.text(), system.text() + "\\");
  const Text written = system.text() + "\\\\SkinH_EL.dll";  // folder's backslash, then the name's

  kit.PrepareModule();
  EXPECT_EQ(ReadWholeFile(written), module);
  // Written again at every start while the program's folder lacks it, replacing what is there.
  ASSERT_TRUE(WriteWholeFile(written, TextToBytes("older")));
  kit.PrepareModule();
  EXPECT_EQ(ReadWholeFile(written), module);

  // A file or a folder of that name in the program's folder: nothing is written.
  for (bool asFolder : {false, true}) {
    const Text beside = program / "SkinH_EL.dll";
    fs::remove_all(fs::path(beside));
    fs::remove(system.path() / "SkinH_EL.dll");
    if (asFolder) {
      fs::create_directory(fs::path(beside));
    } else {
      ASSERT_TRUE(WriteWholeFile(beside, TextToBytes("ours")));
    }
    kit.PrepareModule();
    EXPECT_FALSE(fs::exists(fs::path(written))) << (asFolder ? "folder" : "file");
  }
}

int g_unbound = 0;
void CountUnbound(const char*, const char*) { ++g_unbound; }

TEST(SkinKit, AKitThatCanBeNeitherWrittenNorBoundLeavesTheProgramWithoutASkin) {
  const auto previous = platform::win32::SetUnboundAction(CountUnbound);
  test::TempFolder program;
  const Bytes module = {'M', 'Z'};
  Win32SkinKit kit(module, program.text(), program.text() + "\\no such folder\\", "qerith-no-such-kit.dll");
  kit.PrepareModule();  // the write fails, unreported
  EXPECT_EQ(kit.SkinH_Attach(), 0);
  const auto skin = SkinData(8);
  EXPECT_EQ(kit.SkinH_AttachRes(skin.data(), static_cast<int>(skin.size()), "", 0, 0, 0), 0);
  EXPECT_EQ(g_unbound, 0);  // the program was not ended
  platform::win32::SetUnboundAction(previous);
}

COLORREF ColourOf(const SkinColour& colour) { return RGB(colour.red, colour.green, colour.blue); }

TEST(SkinKit, TheKitDrawsTheThreadsWindowsInTheSkinsColours) {
  const auto skin = SkinData(8);
  const auto parsed = ParseSkinBlock(skin.data(), skin.size());
  ASSERT_TRUE(parsed);
  const Text path = BuiltKitPath();
  HMODULE library = LoadLibraryA(path.c_str());
  ASSERT_NE(library, nullptr) << path;
  using Attach = int(__stdcall*)();
  using AttachRes = int(__stdcall*)(const std::uint8_t*, int, const char*, int, int, int);
  auto attach = reinterpret_cast<Attach>(reinterpret_cast<void*>(GetProcAddress(library, "SkinH_Attach")));
  auto attachRes = reinterpret_cast<AttachRes>(reinterpret_cast<void*>(GetProcAddress(library, "SkinH_AttachRes")));
  ASSERT_NE(attach, nullptr);
  ASSERT_NE(attachRes, nullptr);

  // The kit takes over the windows of the thread that attaches it: a thread of its own here,
  // so that the other tests' windows stay as they are.
  COLORREF background = CLR_INVALID, box = CLR_INVALID;
  int before = -1, skinned = -1, refused = -1;
  std::thread painter([&] {
    const std::uint8_t bad[] = {'n', 'o', 't', ' ', 'a', ' ', 's', 'k', 'i', 'n'};
    before = attachRes(skin.data(), static_cast<int>(skin.size()), "", 0, 0, 0);  // not attached yet
    WNDCLASSW kind{};
    kind.lpfnWndProc = DefWindowProcW;
    kind.hInstance = GetModuleHandleW(nullptr);
    kind.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    kind.lpszClassName = L"QerithSkinnedWindow";
    RegisterClassW(&kind);
    // One window before the kit is attached and one control after.
    HWND window =
        CreateWindowExW(0, kind.lpszClassName, L"skinned", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 10, 10,
                        300, 200, nullptr, nullptr, kind.hInstance, nullptr);
    attach();
    HWND check = CreateWindowExW(0, L"BUTTON", L"box", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 8, 8, 104, 24, window,
                                 nullptr, nullptr, nullptr);
    refused = attachRes(bad, sizeof bad, "", 0, 0, 0);
    skinned = attachRes(skin.data(), static_cast<int>(skin.size()), "", 0, 0, 0);
    UpdateWindow(window);
    test::PumpFor(300);
    HDC context = GetDC(window);
    background = GetPixel(context, 200, 150);
    ReleaseDC(window, context);
    context = GetDC(check);
    box = GetPixel(context, 0, 12);  // the box's outline, at its left edge
    ReleaseDC(check, context);
    DestroyWindow(window);
  });
  painter.join();
  EXPECT_EQ(before, 0);
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(skinned, 1);
  EXPECT_EQ(background, ColourOf(parsed->face));
  EXPECT_EQ(box, ColourOf(parsed->frame));
}

}  // namespace
}  // namespace qerith::win32
