#include "app/win32/win32_main_window.h"

#include <utility>

#include "app/main_window_handlers.h"
#include "app/win32/main_window_form.h"
#include "app/win32/message_boxes.h"
#include "app/win32/wide_text.h"
#include "app/win32/window_owner.h"
#include "intake/win32/drop_receiver.h"
#include "platform/win32/comctl32.h"
#include "platform/win32/gdi32.h"
#include "platform/win32/kernel32.h"
#include "platform/win32/user32.h"

namespace qerith::win32 {
namespace {

namespace cc = platform::win32::comctl32;
namespace gdi = platform::win32::gdi32;
namespace k32 = platform::win32::kernel32;
namespace u32 = platform::win32::user32;

// Wakes the window's thread to run what other threads posted.
constexpr UINT kRunPostedMessage = WM_APP + 1;

// The window whose callback receives the drops.
Win32MainWindow* g_dropWindow = nullptr;

HINSTANCE ProgramInstance() { return ::GetModuleHandleA(nullptr); }

// The font that the system uses for the texts of its message boxes; nullptr when it cannot
// say, and the controls keep the system's font.
HFONT MessageFont() {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (!u32::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0)) {
    // Systems before Vista know the record without its last field.
    metrics.cbSize = sizeof metrics - sizeof metrics.iPaddedBorderWidth;
    if (!u32::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0)) return nullptr;
  }
  return gdi::CreateFontIndirectW(&metrics.lfMessageFont);
}

const FormControl* FindControl(const WindowForm& form, int id) {
  for (const FormControl& control : form.controls) {
    if (control.id == id) return &control;
  }
  return nullptr;
}

// The control's place in the window's client area: its place in its container, moved by the
// container's own place.
POINT PlaceInWindow(const WindowForm& form, const FormControl& control) {
  POINT place{control.left, control.top};
  for (const FormControl* container = FindControl(form, control.container); container != nullptr;
       container = FindControl(form, container->container)) {
    place.x += container->left;
    place.y += container->top;
  }
  return place;
}

}  // namespace

Win32MainWindow::Win32MainWindow(DropReceiver*& dropReceiver) : dropReceiver_(dropReceiver) {}

Win32MainWindow::~Win32MainWindow() {
  handlers_ = nullptr;  // the handlers may be gone already
  if (window_ != nullptr) u32::DestroyWindow(window_);
  if (g_dropWindow == this) g_dropWindow = nullptr;
}

bool Win32MainWindow::Load(MainWindowHandlers& handlers) {
  static const ATOM windowClass = [] {
    WNDCLASSEXW description{};
    description.cbSize = sizeof description;
    description.lpfnWndProc = Procedure;
    description.hInstance = ProgramInstance();
    description.hCursor = u32::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    description.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    description.lpszClassName = kClassName;  // no icon: the system's default one
    return u32::RegisterClassExW(&description);
  }();
  if (windowClass == 0) return false;

  const WindowForm& form = kMainWindowForm;
  uiThread_ = k32::GetCurrentThreadId();
  u32::CreateWindowExW(form.exStyle, kClassName, WideFromUtf8(form.title).c_str(), form.style, form.storedLeft,
                       form.storedTop, form.width, form.height, nullptr, nullptr, ProgramInstance(), this);
  if (window_ == nullptr) return false;  // set while the window was being created
  poster_.Attach(window_, kRunPostedMessage);
  CreateControls();
  CreateMenus();

  // Centred on the screen, on top of other windows.
  const int left = (u32::GetSystemMetrics(SM_CXSCREEN) - form.width) / 2;
  const int top = (u32::GetSystemMetrics(SM_CYSCREEN) - form.height) / 2;
  u32::SetWindowPos(window_, form.topmost ? HWND_TOPMOST : HWND_TOP, left, top, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);

  handlers_ = &handlers;
  handlers.OnMainWindowCreated();
  if (window_ == nullptr) return true;  // closed while it was being created
  // The frame follows the styles that creation left (the opacity replaced the extended ones).
  u32::SetWindowPos(window_, nullptr, 0, 0, 0, 0,
                    SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  u32::ShowWindow(window_, SW_SHOW);
  u32::UpdateWindow(window_);
  return true;
}

void Win32MainWindow::CreateControls() {
  const WindowForm& form = kMainWindowForm;
  font_ = MessageFont();
  // The progress bar's class comes with the common controls.
  INITCOMMONCONTROLSEX common{sizeof common, ICC_PROGRESS_CLASS};
  cc::InitCommonControlsEx(&common);
  for (const FormControl& control : form.controls) {
    const POINT place = PlaceInWindow(form, control);
    const DWORD shown = control.hidden ? 0 : WS_VISIBLE;
    HWND created =
        u32::CreateWindowExW(0, control.windowClass, WideFromUtf8(control.text).c_str(),
                             WS_CHILD | shown | control.style, place.x, place.y, control.width, control.height, window_,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(control.id)), ProgramInstance(), nullptr);
    if (created == nullptr) continue;
    if (font_ != nullptr) u32::SendMessageW(created, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    if (control.ticked) u32::SendMessageW(created, BM_SETCHECK, BST_CHECKED, 0);
    if (control.id == kCheckBoxId) checkBox_ = created;
    if (control.id == kProgressBarId) {
      progressBar_ = created;
      u32::SendMessageW(created, PBM_SETRANGE32, 0, 100);
    }
  }
  deleteSource_.store(checkBox_ != nullptr && u32::SendMessageW(checkBox_, BM_GETCHECK, 0, 0) == BST_CHECKED);
}

void Win32MainWindow::CreateMenus() {
  const WindowForm& form = kMainWindowForm;
  menuBar_ = u32::CreateMenu();
  settingsMenu_ = u32::CreatePopupMenu();
  for (const FormMenuItem& item : form.menuItems) {
    if (item.whileJobRuns) continue;  // SetStopAvailable puts it in
    u32::AppendMenuW(settingsMenu_, MF_STRING, static_cast<UINT_PTR>(item.id), WideFromUtf8(item.text).c_str());
  }
  u32::AppendMenuW(menuBar_, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(settingsMenu_),
                   WideFromUtf8(form.menuTitle).c_str());
  // The menu is not visible (form.menuVisible): it is never set as the window's menu bar and
  // serves only as the popup of the right button.
}

int Win32MainWindow::RunMessageLoop() {
  MSG message{};
  for (;;) {
    const BOOL got = u32::GetMessageW(&message, nullptr, 0, 0);
    if (got == 0 || got == -1) break;
    if (PreTranslate(message)) continue;
    u32::TranslateMessage(&message);
    u32::DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

bool Win32MainWindow::PreTranslate(const MSG& message) {
  if (window_ == nullptr || message.hwnd == nullptr) return false;
  if (message.hwnd != window_ && !u32::IsChild(window_, message.hwnd)) return false;
  if (message.message == WM_KEYDOWN && message.wParam == VK_ESCAPE) {
    u32::PostMessageW(window_, WM_CLOSE, 0, 0);
    return true;
  }
  if (message.message == WM_RBUTTONDOWN && message.hwnd != window_) {
    ShowSettingsMenu();
    return true;
  }
  return false;
}

void Win32MainWindow::BringBack() {
  if (window_ == nullptr) return;
  if (u32::IsIconic(window_)) u32::ShowWindow(window_, SW_RESTORE);
  u32::SetForegroundWindow(window_);
}

LRESULT CALLBACK Win32MainWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Win32MainWindow* self = WindowOwner(window, message, lParam, &Win32MainWindow::window_);
  if (self == nullptr) return u32::DefWindowProcW(window, message, wParam, lParam);
  return self->HandleMessage(message, wParam, lParam);
}

LRESULT Win32MainWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  HWND window = window_;
  switch (message) {
    case WM_LBUTTONDOWN:
      // A press anywhere on the window moves it, as a press on its caption would.
      u32::ReleaseCapture();
      u32::SendMessageW(window, WM_NCLBUTTONDOWN, HTCAPTION, 0);
      return 0;
    case WM_RBUTTONDOWN:
      ShowSettingsMenu();
      return 0;
    case WM_KEYDOWN:
      if (wParam == VK_ESCAPE) {
        u32::PostMessageW(window, WM_CLOSE, 0, 0);
        return 0;
      }
      break;
    case WM_COMMAND:
      OnCommand(LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      if (reinterpret_cast<HWND>(lParam) == checkBox_) {
        // The caption of the check box is black on the window's background.
        auto context = reinterpret_cast<HDC>(wParam);
        gdi::SetTextColor(context, RGB(0, 0, 0));
        gdi::SetBkColor(context, u32::GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(u32::GetSysColorBrush(COLOR_BTNFACE));
      }
      break;
    case kRunPostedMessage:
      poster_.RunPosted();
      return 0;
    case WM_CLOSE:
      // Paths that other programs handed over and that wait for their job go only if the user
      // says so.
      if (handlers_ != nullptr && !handlers_->OnMainWindowClosing()) return 0;
      u32::DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      if (handlers_ != nullptr) handlers_->OnMainWindowDestroying();
      u32::PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY: {
      poster_.Detach();
      taskbar_.Release();
      u32::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      window_ = nullptr;
      checkBox_ = nullptr;
      progressBar_ = nullptr;
      if (menuBar_ != nullptr) u32::DestroyMenu(menuBar_);  // with "设置" in it
      menuBar_ = settingsMenu_ = nullptr;
      if (font_ != nullptr) gdi::DeleteObject(font_);
      font_ = nullptr;
      return u32::DefWindowProcW(window, message, wParam, lParam);
    }
    default:
      break;
  }
  return u32::DefWindowProcW(window, message, wParam, lParam);
}

void Win32MainWindow::OnCommand(int id, int notification) {
  if (id == kCheckBoxId) {
    if (notification == BN_CLICKED) {
      deleteSource_.store(u32::SendMessageW(checkBox_, BM_GETCHECK, 0, 0) == BST_CHECKED);
    }
    return;
  }
  if (handlers_ == nullptr) return;
  switch (id) {
    case kMenuClearLogId:
      handlers_->OnClearLog();
      break;
    case kMenuSetPasswordId:
      handlers_->OnSetPassword();
      break;
    case kMenuShellVerbId:
      handlers_->OnToggleShellVerb();
      break;
    case kMenuStrongModeId:
      handlers_->OnToggleStrongMode();
      break;
    case kMenuHelpId:
      handlers_->OnShowHelp();
      break;
    case kMenuStopId:
      handlers_->OnStopJob();
      break;
    default:
      break;
  }
}

void Win32MainWindow::ShowSettingsMenu() {
  POINT mouse{};
  if (window_ == nullptr || !u32::GetCursorPos(&mouse)) return;
  // The popup closes when the user clicks elsewhere only while its owner is in the foreground.
  u32::SetForegroundWindow(window_);
  u32::TrackPopupMenu(settingsMenu_, TPM_RIGHTBUTTON, mouse.x + kMenuOffset, mouse.y + kMenuOffset, 0, window_,
                      nullptr);
  u32::PostMessageW(window_, WM_NULL, 0, 0);
}

void Win32MainWindow::SetTitle(const Utf8& title) {
  std::wstring wide = WideFromUtf8(title);
  if (k32::GetCurrentThreadId() == uiThread_) {
    if (window_ != nullptr) u32::SetWindowTextW(window_, wide.c_str());
    return;
  }
  // From a job's thread: the window's own thread sets it, in the order the titles were given.
  poster_.Post([this, wide = std::move(wide)] {
    if (window_ != nullptr) u32::SetWindowTextW(window_, wide.c_str());
  });
}

bool Win32MainWindow::DeleteSourceChosen() { return deleteSource_.load(); }

bool Win32MainWindow::ItemMarked(int id) const {
  if (settingsMenu_ == nullptr) return false;
  const UINT state = u32::GetMenuState(settingsMenu_, static_cast<UINT>(id), MF_BYCOMMAND);
  return state != static_cast<UINT>(-1) && (state & MF_CHECKED) != 0;
}

void Win32MainWindow::SetItemMark(int id, bool on) {
  if (settingsMenu_ == nullptr) return;
  u32::CheckMenuItem(settingsMenu_, static_cast<UINT>(id), MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
}

bool Win32MainWindow::ShellVerbMarked() { return ItemMarked(kMenuShellVerbId); }

void Win32MainWindow::SetShellVerbMark(bool on) { SetItemMark(kMenuShellVerbId, on); }

bool Win32MainWindow::StrongModeMarked() { return ItemMarked(kMenuStrongModeId); }

void Win32MainWindow::SetStrongModeMark(bool on) { SetItemMark(kMenuStrongModeId, on); }

void Win32MainWindow::ShowMessage(Utf8View title, Utf8View text) { ShowMessageBox(window_, title, text); }

bool Win32MainWindow::AskOkCancel(Utf8View title, Utf8View text) { return AskOkCancelBox(window_, title, text); }

std::optional<Utf8> Win32MainWindow::AskPassword(Utf8View title, Utf8View prompt, Utf8View confirmButton,
                                                 Utf8View cancelButton) {
  return AskMaskedText(window_, title, prompt, confirmButton, cancelButton);
}

int Win32MainWindow::TimedNotice(Utf8View text, unsigned type, Utf8View title, int timeoutMs) {
  return ShowTimedNotice(window_, text, type, title, timeoutMs);
}

void Win32MainWindow::SetWindowAlpha(int alpha) {
  // The extended style becomes WS_EX_LAYERED alone, replacing the others (the system keeps
  // the window topmost); the drop registration that follows adds its own.
  u32::SetWindowLongA(window_, GWL_EXSTYLE, WS_EX_LAYERED);
  u32::SetLayeredWindowAttributes(window_, 0, static_cast<BYTE>(alpha), LWA_ALPHA);
}

void Win32MainWindow::RegisterDropReceiver(DroppedPathsCallback callback) {
  dropCallback_ = std::move(callback);
  g_dropWindow = this;
  if (dropReceiver_ != nullptr) dropReceiver_->Register(window_, DeliverDroppedPaths, &dropReceiver_);
}

void Win32MainWindow::DeliverDroppedPaths(const std::vector<Text>& paths) {
  if (g_dropWindow != nullptr && g_dropWindow->dropCallback_) g_dropWindow->dropCallback_(paths);
}

void Win32MainWindow::PostToWindowThread(std::function<void()> task) { poster_.Post(std::move(task)); }

void Win32MainWindow::ShowJobProgress(int percent) {
  const int done = percent < 0 ? 0 : (percent > 100 ? 100 : percent);
  PostToWindowThread([this, done] {
    if (window_ == nullptr) return;
    if (progressBar_ != nullptr) {
      u32::SendMessageW(progressBar_, PBM_SETPOS, static_cast<WPARAM>(done), 0);
      if (!u32::IsWindowVisible(progressBar_)) u32::ShowWindow(progressBar_, SW_SHOWNA);
    }
    taskbar_.Show(window_, done);
  });
}

void Win32MainWindow::HideJobProgress() {
  PostToWindowThread([this] {
    if (window_ == nullptr) return;
    if (progressBar_ != nullptr) {
      u32::ShowWindow(progressBar_, SW_HIDE);
      u32::SendMessageW(progressBar_, PBM_SETPOS, 0, 0);
    }
    taskbar_.Hide(window_);
  });
}

void Win32MainWindow::SetStopAvailable(bool available) {
  PostToWindowThread([this, available] {
    if (settingsMenu_ == nullptr) return;
    const bool present = u32::GetMenuState(settingsMenu_, kMenuStopId, MF_BYCOMMAND) != static_cast<UINT>(-1);
    if (available == present) return;
    if (!available) {
      u32::DeleteMenu(settingsMenu_, kMenuStopId, MF_BYCOMMAND);
      return;
    }
    // At its place in the form, among the items that are there.
    UINT position = 0;
    for (const FormMenuItem& item : kMainWindowForm.menuItems) {
      if (item.id == kMenuStopId) {
        u32::InsertMenuW(settingsMenu_, position, MF_BYPOSITION | MF_STRING, static_cast<UINT_PTR>(item.id),
                         WideFromUtf8(item.text).c_str());
        return;
      }
      if (u32::GetMenuState(settingsMenu_, static_cast<UINT>(item.id), MF_BYCOMMAND) != static_cast<UINT>(-1)) {
        ++position;
      }
    }
  });
}

}  // namespace qerith::win32
