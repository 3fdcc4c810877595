#include "app/win32/win32_instance_channel.h"

#include <chrono>
#include <cstring>
#include <utility>

#include "app/win32/window_owner.h"
#include "platform/win32/advapi32.h"
#include "platform/win32/kernel32.h"
#include "platform/win32/user32.h"

namespace qerith::win32 {
namespace {

namespace a32 = platform::win32::advapi32;
namespace k32 = platform::win32::kernel32;
namespace u32 = platform::win32::user32;

constexpr UINT_PTR kBatchTimer = 1;
// How long one attempt waits for the running program's answer, and the pause between attempts.
constexpr UINT kAnswerMs = 2000;
constexpr DWORD kRetryMs = 100;

std::wstring ChannelName(const std::wstring& identity) { return L"Qerith-" + identity; }
// "Local\\": the user's session; the identity: the user, so that another user's program started in
// the same session never counts as ours.
std::wstring MutexName(const std::wstring& identity) { return L"Local\\Qerith-" + identity; }

HINSTANCE ProgramInstance() { return ::GetModuleHandleA(nullptr); }

}  // namespace

std::string PackHandedOverPaths(const std::vector<Text>& paths) {
  std::string data;
  for (const Text& path : paths) {
    if (path.empty() || path.find('\0') != Text::npos) continue;
    data += path;
    data += '\0';
  }
  if (data.size() > kHandOverMaxBytes) return {};
  return data;
}

std::optional<std::vector<Text>> UnpackHandedOverPaths(ULONG_PTR tag, const void* data, DWORD size) {
  if (tag != kHandOverTag || data == nullptr || size == 0 || size > kHandOverMaxBytes) return std::nullopt;
  const auto* bytes = static_cast<const char*>(data);
  if (bytes[size - 1] != '\0') return std::nullopt;
  std::vector<Text> paths;
  for (DWORD at = 0; at < size;) {
    const std::size_t length = std::strlen(bytes + at);
    if (length == 0) return std::nullopt;
    paths.emplace_back(bytes + at, length);
    at += static_cast<DWORD>(length) + 1;
  }
  return paths;
}

std::wstring UserIdentity() {
  HANDLE token = nullptr;
  if (!a32::OpenProcessToken(k32::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  std::wstring identity;
  DWORD size = 0;
  a32::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size > 0 && a32::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    wchar_t* text = nullptr;
    if (a32::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
      identity = text;
      k32::LocalFree(text);
    }
  }
  k32::CloseHandle(token);
  return identity;
}

Win32InstanceChannel::Win32InstanceChannel(std::wstring identity, int waitMs)
    : identity_(std::move(identity)), waitMs_(waitMs) {}

Win32InstanceChannel::~Win32InstanceChannel() {
  if (window_ != nullptr) u32::DestroyWindow(window_);
  if (mutex_ != nullptr) k32::CloseHandle(mutex_);
}

bool Win32InstanceChannel::JoinMutex() {
  if (mutex_ != nullptr) k32::CloseHandle(mutex_);
  mutex_ = k32::CreateMutexW(nullptr, FALSE, MutexName(identity_).c_str());
  return mutex_ != nullptr && k32::GetLastError() == ERROR_ALREADY_EXISTS;
}

bool Win32InstanceChannel::HandOver(const std::vector<Text>& paths) {
  if (identity_.empty() || paths.empty()) return false;
  if (SendToRunningProgram(paths)) return true;
  // This program is the window: its paths lead the first batch, which the programs started
  // with it (one action of the Explorer on several items) join.
  batch_.insert(batch_.begin(), paths.begin(), paths.end());
  return false;
}

bool Win32InstanceChannel::SendToRunningProgram(const std::vector<Text>& paths) {
  std::string data = PackHandedOverPaths(paths);
  if (data.empty()) return false;
  COPYDATASTRUCT copy{kHandOverTag, static_cast<DWORD>(data.size()), data.data()};
  const std::wstring name = ChannelName(identity_);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs_);
  // Each round asks the mutex again: a program that has ended since the last round has left it,
  // and this one is then the first.
  while (JoinMutex()) {
    // Every listening window of this user is asked in turn until one takes the paths (a window
    // that is closing answers no more).
    HWND window = nullptr;
    while ((window = u32::FindWindowExW(HWND_MESSAGE, window, kWindowClass, name.c_str())) != nullptr) {
      // The program that takes them may bring its window to the front.
      DWORD program = 0;
      u32::GetWindowThreadProcessId(window, &program);
      u32::AllowSetForegroundWindow(program);
      DWORD_PTR answer = 0;
      if (u32::SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy),
                                   SMTO_ABORTIFHUNG | SMTO_BLOCK, kAnswerMs, &answer) != 0 &&
          static_cast<LRESULT>(answer) == kHandOverTaken) {
        return true;
      }
    }
    // The program that holds the mutex has no window yet, or is busy closing: wait for it.
    if (std::chrono::steady_clock::now() >= end) return false;
    k32::Sleep(kRetryMs);
  }
  return false;
}

void Win32InstanceChannel::Listen(PathsCallback onPaths) {
  onPaths_ = std::move(onPaths);
  if (!onPaths_) {
    // The window has gone: later programs must not find this one, and are the window again
    // once this program has ended.
    if (window_ != nullptr) u32::DestroyWindow(window_);
    batch_.clear();
    arrived_ = nullptr;
    return;
  }
  if (identity_.empty() || window_ != nullptr) return;
  if (mutex_ == nullptr) JoinMutex();
  static const ATOM windowClass = [] {
    WNDCLASSEXW description{};
    description.cbSize = sizeof description;
    description.lpfnWndProc = Procedure;
    description.hInstance = ProgramInstance();
    description.lpszClassName = kWindowClass;
    return u32::RegisterClassExW(&description);
  }();
  // A message-only window: never shown, found only by those who look for it by name.
  if (windowClass != 0) {
    u32::CreateWindowExW(0, kWindowClass, ChannelName(identity_).c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                         ProgramInstance(), this);
  }
  // This program's own paths: now, when no window can wait for others' with them.
  if (!batch_.empty()) WaitForMore();
}

LRESULT CALLBACK Win32InstanceChannel::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Win32InstanceChannel* self = WindowOwner(window, message, lParam, &Win32InstanceChannel::window_);
  if (self != nullptr) {
    switch (message) {
      case WM_COPYDATA:
        return self->Receive(*reinterpret_cast<const COPYDATASTRUCT*>(lParam));
      case WM_TIMER:
        if (wParam == kBatchTimer) {
          self->DeliverBatch();
          return 0;
        }
        break;
      case WM_NCDESTROY:
        u32::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        self->window_ = nullptr;
        break;
      default:
        break;
    }
  }
  return u32::DefWindowProcW(window, message, wParam, lParam);
}

LRESULT Win32InstanceChannel::Receive(const COPYDATASTRUCT& copy) {
  if (!onPaths_) return 0;
  std::optional<std::vector<Text>> paths = UnpackHandedOverPaths(copy.dwData, copy.lpData, copy.cbData);
  if (!paths) return 0;
  batch_.insert(batch_.end(), paths->begin(), paths->end());
  batchFromOthers_ = true;
  WaitForMore();
  return kHandOverTaken;
}

void Win32InstanceChannel::WaitForMore() {
  // Each hand-over starts the batch's time again: the programs of one shell action for several
  // items arrive one after another, none long after the one before.
  if (window_ == nullptr || u32::SetTimer(window_, kBatchTimer, kBatchMs, nullptr) == 0) DeliverBatch();
}

void Win32InstanceChannel::DeliverBatch() {
  if (window_ != nullptr) u32::KillTimer(window_, kBatchTimer);
  if (batch_.empty() || !onPaths_) return;
  std::vector<Text> batch = std::move(batch_);
  batch_.clear();
  if (batchFromOthers_ && arrived_) arrived_();
  batchFromOthers_ = false;
  onPaths_(std::move(batch));
}

}  // namespace qerith::win32
