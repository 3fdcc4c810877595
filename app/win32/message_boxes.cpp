/*
 * Shows modal boxes, turning their UTF-8 texts into wide ones for user32. A timed notice hands its
 * limit to MessageBoxTimeoutW and also keeps its own watch: a CBT hook catches the box as it is
 * created, and a thread timer ends it once the performance counter reaches the due time. Both
 * callbacks find the watch through t_watch, so that is set before either is installed. The
 * password dialog instead carries a pointer to its texts, through which the entry returns to the
 * caller.
 */
#include "app/win32/message_boxes.h"

#include "app/win32/resource_ids.h"
#include "app/win32/wide_text.h"
#include "platform/win32/kernel32.h"
#include "platform/win32/user32.h"

namespace qerith::win32 {
namespace {

namespace k32 = platform::win32::kernel32;
namespace u32 = platform::win32::user32;

constexpr UINT kOkOnly = MB_OK | MB_TASKMODAL;          // 0x2000
constexpr UINT kOkCancel = MB_OKCANCEL | MB_TASKMODAL;  // 0x2001

// The notice being shown on this thread: its box, once created, and when its time is up.
struct NoticeWatch {
  HHOOK hook = nullptr;
  HWND box = nullptr;
  LONGLONG due = 0;  // in performance-counter ticks
  // The id of the pending thread timer, 0 when there is none; CloseWhenDue stores a new id here
  // when it has to wait again.
  UINT_PTR timer = 0;
};
// Null while no notice with a time limit is up; otherwise it points into the stack frame of
// ShowTimedNotice, which restores the former value before returning.
thread_local NoticeWatch* t_watch = nullptr;

LONGLONG Now() {
  LARGE_INTEGER now{};
  k32::QueryPerformanceCounter(&now);
  return now.QuadPart;
}

LONGLONG TicksPerMillisecond() {
  LARGE_INTEGER frequency{};
  k32::QueryPerformanceFrequency(&frequency);
  // At least 1, as CloseWhenDue divides by it; a 10 MHz counter gives 10000.
  return frequency.QuadPart / 1000 > 0 ? frequency.QuadPart / 1000 : 1;
}

// The first dialog created on this thread while the notice is up is the notice's box.
LRESULT CALLBACK WatchCreation(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND && t_watch != nullptr && t_watch->box == nullptr) {
    auto window = reinterpret_cast<HWND>(wParam);
    wchar_t name[16] = {};
    if (u32::GetClassNameW(window, name, 16) > 0 && std::wstring_view(name) == L"#32770") t_watch->box = window;
  }
  return u32::CallNextHookEx(nullptr, code, wParam, lParam);
}

void CALLBACK CloseWhenDue(HWND, UINT, UINT_PTR timer, DWORD) {
  NoticeWatch* watch = t_watch;
  // A timer repeats until it is killed, so each tick ends its own timer first.
  u32::KillTimer(nullptr, timer);
  if (watch == nullptr || watch->timer != timer) return;
  watch->timer = 0;
  const LONGLONG left = watch->due - Now();
  if (left > 0) {  // timers may fire a little early: wait for the rest
    // The extra 1 makes up for the fraction that the division drops: 25000 ticks left at 10000 per
    // millisecond give 3 ms.
    const auto milliseconds = static_cast<UINT>(left / TicksPerMillisecond() + 1);
    watch->timer = u32::SetTimer(nullptr, 0, milliseconds, CloseWhenDue);
    return;
  }
  if (watch->box != nullptr && u32::IsWindow(watch->box)) {
    // The code given here becomes the box's return value, so the caller sees a timeout as if the
    // system's own limit had closed the box.
    u32::EndDialog(watch->box, platform::win32::user32::kMessageBoxTimedOut);
  }
}

struct PasswordDialogTexts {
  std::wstring title, prompt, confirm, cancel;
  std::wstring entered;
};

INT_PTR CALLBACK PasswordDialogProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      auto* texts = reinterpret_cast<PasswordDialogTexts*>(lParam);
      // Only WM_INITDIALOG brings the pointer, so the dialog keeps it for the IDOK case.
      u32::SetWindowLongPtrW(dialog, static_cast<int>(DWLP_USER), lParam);
      u32::SetWindowTextW(dialog, texts->title.c_str());
      u32::SetDlgItemTextW(dialog, IDC_PASSWORD_PROMPT, texts->prompt.c_str());
      u32::SetDlgItemTextW(dialog, IDOK, texts->confirm.c_str());
      u32::SetDlgItemTextW(dialog, IDCANCEL, texts->cancel.c_str());
      return TRUE;  // the focus goes to the entry field, the first control that takes it
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK: {
          auto* texts =
              reinterpret_cast<PasswordDialogTexts*>(u32::GetWindowLongPtrW(dialog, static_cast<int>(DWLP_USER)));
          HWND field = u32::GetDlgItem(dialog, IDC_PASSWORD_FIELD);
          const int length = u32::GetWindowTextLengthW(field);
          // One character more for the terminating zero, which GetWindowTextW counts in the size:
          // 5 characters need 6, and the resize below cuts back to the 5 read.
          std::wstring entered(static_cast<std::size_t>(length > 0 ? length : 0) + 1, L'\0');
          const int read = u32::GetWindowTextW(field, entered.data(), static_cast<int>(entered.size()));
          entered.resize(read > 0 ? static_cast<std::size_t>(read) : 0);
          if (texts != nullptr) texts->entered = std::move(entered);
          u32::EndDialog(dialog, IDOK);
          return TRUE;
        }
        case IDCANCEL:  // the cancel button, Esc and closing the dialog
          u32::EndDialog(dialog, IDCANCEL);
          return TRUE;
        default:
          return FALSE;
      }
    default:
      return FALSE;
  }
}

}  // namespace

void ShowMessageBox(HWND owner, Utf8View title, Utf8View text) {
  u32::MessageBoxW(owner, WideFromUtf8(text).c_str(), WideFromUtf8(title).c_str(), kOkOnly);
}

bool AskOkCancelBox(HWND owner, Utf8View title, Utf8View text) {
  return u32::MessageBoxW(owner, WideFromUtf8(text).c_str(), WideFromUtf8(title).c_str(), kOkCancel) == IDOK;
}

int ShowTimedNotice(HWND owner, Utf8View text, unsigned type, Utf8View title, int timeoutMs) {
  const std::wstring wideText = WideFromUtf8(text);
  const std::wstring wideTitle = WideFromUtf8(title);
  const DWORD timeout = timeoutMs > 0 ? static_cast<DWORD>(timeoutMs) : 0;
  NoticeWatch watch;
  NoticeWatch* outer = t_watch;  // a notice shown while another one waits
  if (timeout > 0) {
    t_watch = &watch;
    watch.due = Now() + static_cast<LONGLONG>(timeout) * TicksPerMillisecond();
    watch.hook = u32::SetWindowsHookExW(WH_CBT, WatchCreation, nullptr, k32::GetCurrentThreadId());
    watch.timer = u32::SetTimer(nullptr, 0, timeout, CloseWhenDue);
  }
  const int result = u32::MessageBoxTimeoutW(owner, wideText.c_str(), wideTitle.c_str(), type, WORD{0}, timeout);
  // The id comes from the watch, as CloseWhenDue may have replaced it or set it to 0.
  if (watch.timer != 0) u32::KillTimer(nullptr, watch.timer);
  if (watch.hook != nullptr) u32::UnhookWindowsHookEx(watch.hook);
  t_watch = outer;
  // IDOK is 1, so OK gives 0; a box that could not be shown returns 0 and gives -1.
  return result - 1;
}

std::optional<Utf8> AskMaskedText(HWND owner, Utf8View title, Utf8View prompt, Utf8View confirmButton,
                                  Utf8View cancelButton) {
  PasswordDialogTexts texts{
      WideFromUtf8(title), WideFromUtf8(prompt), WideFromUtf8(confirmButton), WideFromUtf8(cancelButton), {}};
  const INT_PTR chosen = u32::DialogBoxParamW(::GetModuleHandleA(nullptr), MAKEINTRESOURCEW(IDD_PASSWORD), owner,
                                              PasswordDialogProcedure, reinterpret_cast<LPARAM>(&texts));
  // Cancelling and a dialog that could not be created both end here, whereas OK on an empty field
  // gives an empty text.
  if (chosen != IDOK) return std::nullopt;
  return Utf8FromWide(texts.entered);
}

}  // namespace qerith::win32
