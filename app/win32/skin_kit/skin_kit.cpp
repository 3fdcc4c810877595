// SkinH_EL.dll: the skin kit. SkinH_Attach takes over the drawing of the calling thread's
// windows, those it has and those it creates later; SkinH_AttachRes gives it a skin block
// (app/skin_format.h), after which those windows are drawn in the block's colours: the frame
// and caption of every window with a title bar, the background of windows and dialogs, push
// buttons, check boxes, group boxes, and the colours of static texts and entry fields.
//
// Each window is subclassed: the kit's procedure stands in front of the window's own one and
// draws what the skin covers, passing everything else on.
#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include "app/skin_format.h"
#include "app/win32/skin_kit/skin_painter.h"

namespace qerith::skin_kit {
namespace {

enum class Kind : INT_PTR { Frame = 1, PushButton, CheckBox, GroupBox };

constexpr wchar_t kPreviousProperty[] = L"SkinH_EL.previous";
constexpr wchar_t kKindProperty[] = L"SkinH_EL.kind";
constexpr wchar_t kActiveProperty[] = L"SkinH_EL.active";  // 1 inactive, 2 active, none: ask

struct Kit {
  DWORD thread = 0;
  HHOOK hook = nullptr;
  std::unique_ptr<Palette> palette;
} g_kit;

std::optional<Kind> KindOf(const wchar_t* windowClass, LONG style) {
  if (lstrcmpiW(windowClass, L"Button") == 0) {
    switch (style & BS_TYPEMASK) {
      case BS_PUSHBUTTON:
      case BS_DEFPUSHBUTTON:
        return Kind::PushButton;
      case BS_CHECKBOX:
      case BS_AUTOCHECKBOX:
        return Kind::CheckBox;
      case BS_GROUPBOX:
        return Kind::GroupBox;
      default:
        return std::nullopt;
    }
  }
  // Windows with a title bar: the program's windows, its dialogs and message boxes (not
  // menus, tooltips or the input method's windows).
  if ((style & WS_CHILD) == 0 && (style & WS_CAPTION) == WS_CAPTION) return Kind::Frame;
  return std::nullopt;
}

// On systems that compose the desktop, the frame of a window is drawn by the compositor
// unless the window asks to draw it itself.
void KeepFrameOurs(HWND window) {
  using SetAttribute = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
  static const SetAttribute setAttribute = []() -> SetAttribute {
    HMODULE dwm = LoadLibraryExW(L"dwmapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (dwm == nullptr) {  // systems that do not know the flag: name the file in full
      wchar_t folder[MAX_PATH] = {};
      const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
      if (length == 0 || length >= MAX_PATH - 12) return nullptr;
      std::wstring path(folder, length);
      dwm = LoadLibraryExW((path + L"\\dwmapi.dll").c_str(), nullptr, 0);
    }
    if (dwm == nullptr) return nullptr;
    return reinterpret_cast<SetAttribute>(reinterpret_cast<void*>(GetProcAddress(dwm, "DwmSetWindowAttribute")));
  }();
  if (setAttribute == nullptr) return;
  const DWORD disabled = 1;  // DWMNCRP_DISABLED
  setAttribute(window, 2 /* DWMWA_NCRENDERING_POLICY */, &disabled, sizeof disabled);
}

bool IsActive(HWND window) {
  const auto kept = reinterpret_cast<INT_PTR>(GetPropW(window, kActiveProperty));
  if (kept != 0) return kept == 2;
  return GetActiveWindow() == window;
}

void Redraw(HWND window) { RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW); }

LRESULT CALLBACK SkinProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

void Subclass(HWND window, Kind kind) {
  if (GetPropW(window, kPreviousProperty) != nullptr) return;  // already ours
  const auto previous = GetWindowLongPtrW(window, GWLP_WNDPROC);
  if (previous == 0) return;
  SetPropW(window, kPreviousProperty, reinterpret_cast<HANDLE>(previous));
  SetPropW(window, kKindProperty, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(kind)));
  SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SkinProcedure));
}

void SubclassExisting(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  if (auto kind = KindOf(name, GetWindowLongW(window, GWL_STYLE))) {
    Subclass(window, *kind);
    if (*kind == Kind::Frame) KeepFrameOurs(window);
  }
}

BOOL CALLBACK SubclassChild(HWND window, LPARAM) {
  SubclassExisting(window);
  return TRUE;
}

BOOL CALLBACK SubclassTree(HWND window, LPARAM) {
  SubclassExisting(window);
  EnumChildWindows(window, SubclassChild, 0);
  return TRUE;
}

BOOL CALLBACK RedrawTree(HWND window, LPARAM) {
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
  return TRUE;
}

// Windows that the thread creates after SkinH_Attach are taken over before their first message.
LRESULT CALLBACK WatchCreation(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND) {
    auto window = reinterpret_cast<HWND>(wParam);
    const CREATESTRUCTW* creation = reinterpret_cast<CBT_CREATEWNDW*>(lParam)->lpcs;
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (auto kind = KindOf(name, creation->style)) Subclass(window, *kind);
  }
  return CallNextHookEx(g_kit.hook, code, wParam, lParam);
}

LRESULT FrameMessage(WNDPROC previous, HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                     const Palette& palette) {
  const Skin& skin = palette.skin();
  switch (message) {
    case WM_CREATE: {
      const LRESULT result = CallWindowProcW(previous, window, message, wParam, lParam);
      KeepFrameOurs(window);
      return result;
    }
    case WM_ERASEBKGND: {
      RECT area{};
      GetClientRect(window, &area);
      FillRect(reinterpret_cast<HDC>(wParam), &area, palette.face);
      return 1;
    }
    case WM_CTLCOLORDLG:
      return reinterpret_cast<LRESULT>(palette.face);
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      SetTextColor(reinterpret_cast<HDC>(wParam), Palette::Colour(skin.faceText));
      SetBkColor(reinterpret_cast<HDC>(wParam), Palette::Colour(skin.face));
      return reinterpret_cast<LRESULT>(palette.face);
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
      SetTextColor(reinterpret_cast<HDC>(wParam), Palette::Colour(skin.fieldText));
      SetBkColor(reinterpret_cast<HDC>(wParam), Palette::Colour(skin.field));
      return reinterpret_cast<LRESULT>(palette.field);
    case WM_NCACTIVATE: {
      const LRESULT result = CallWindowProcW(previous, window, message, wParam, lParam);
      SetPropW(window, kActiveProperty, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(wParam != FALSE ? 2 : 1)));
      PaintFrame(window, palette, wParam != FALSE);
      return result;
    }
    // The system draws the frame again on these: the skin's frame goes over it.
    case WM_NCPAINT:
    case WM_SETTEXT:
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONUP:
    case WM_NCMOUSEMOVE:
    case WM_NCMOUSELEAVE:
    case WM_SIZE:
    case WM_STYLECHANGED: {
      const LRESULT result = CallWindowProcW(previous, window, message, wParam, lParam);
      PaintFrame(window, palette, IsActive(window));
      return result;
    }
    default:
      return CallWindowProcW(previous, window, message, wParam, lParam);
  }
}

LRESULT ControlMessage(WNDPROC previous, HWND window, UINT message, WPARAM wParam, LPARAM lParam, Kind kind,
                       const Palette& palette) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint{};
      HDC context = BeginPaint(window, &paint);
      if (context != nullptr) {
        if (kind == Kind::PushButton) PaintPushButton(window, context, palette);
        if (kind == Kind::CheckBox) PaintCheckBox(window, context, palette);
        if (kind == Kind::GroupBox) PaintGroupBox(window, context, palette);
      }
      EndPaint(window, &paint);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;  // painted whole in WM_PAINT; a group box's inside shows its parent
    // A button draws itself at once when its state changes: the skin's look goes over it.
    case BM_SETSTATE:
    case BM_SETSTYLE:
    case BM_SETCHECK:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
    case WM_SETTEXT:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CAPTURECHANGED:
    case WM_UPDATEUISTATE: {
      const LRESULT result = CallWindowProcW(previous, window, message, wParam, lParam);
      if (kind != Kind::GroupBox && IsWindow(window)) Redraw(window);
      return result;
    }
    case WM_MOUSEMOVE: {
      const LRESULT result = CallWindowProcW(previous, window, message, wParam, lParam);
      if (GetCapture() == window) Redraw(window);  // pressed while the mouse stays on it
      return result;
    }
    default:
      return CallWindowProcW(previous, window, message, wParam, lParam);
  }
}

LRESULT CALLBACK SkinProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const auto previous = reinterpret_cast<WNDPROC>(GetPropW(window, kPreviousProperty));
  if (previous == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  const auto kind = static_cast<Kind>(reinterpret_cast<INT_PTR>(GetPropW(window, kKindProperty)));
  if (message == WM_NCDESTROY) {
    // Give the window back its own procedure, unless another one was put in front of ours.
    if (GetWindowLongPtrW(window, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(SkinProcedure)) {
      SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
    }
    RemovePropW(window, kPreviousProperty);
    RemovePropW(window, kKindProperty);
    RemovePropW(window, kActiveProperty);
    return CallWindowProcW(previous, window, message, wParam, lParam);
  }
  const Palette* palette = g_kit.palette.get();
  if (palette == nullptr) return CallWindowProcW(previous, window, message, wParam, lParam);
  if (kind == Kind::Frame) return FrameMessage(previous, window, message, wParam, lParam, *palette);
  return ControlMessage(previous, window, message, wParam, lParam, kind, *palette);
}

}  // namespace
}  // namespace qerith::skin_kit

using qerith::skin_kit::g_kit;

// Takes over the drawing of the calling thread's windows. 1 when it did (or had done already).
extern "C" __declspec(dllexport) int __stdcall SkinH_Attach() {
  if (g_kit.hook != nullptr) return 1;
  g_kit.thread = GetCurrentThreadId();
  g_kit.hook = SetWindowsHookExW(WH_CBT, qerith::skin_kit::WatchCreation, nullptr, g_kit.thread);
  if (g_kit.hook == nullptr) return 0;
  EnumThreadWindows(g_kit.thread, qerith::skin_kit::SubclassTree, 0);
  return 1;
}

// Draws the windows in the skin that the block describes: `data` and `size` are the block,
// `password` and the three numbers are not used (the blocks are not enciphered). 1 when the
// skin was taken; 0, and no change, when the kit is not attached or the block is no skin.
extern "C" __declspec(dllexport) int __stdcall SkinH_AttachRes(const unsigned char* data, int size,
                                                               const char* password, int, int, int) {
  (void)password;
  if (g_kit.hook == nullptr || data == nullptr || size <= 0) return 0;
  auto skin = qerith::ParseSkinBlock(data, static_cast<std::size_t>(size));
  if (!skin) return 0;
  g_kit.palette = std::make_unique<qerith::skin_kit::Palette>(*skin);
  EnumThreadWindows(g_kit.thread, qerith::skin_kit::RedrawTree, 0);
  return 1;
}
