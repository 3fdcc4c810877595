#include "intake/win32/drop_receiver.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "intake/win32/system_version_name.h"
#include "platform/win32/kernel32.h"
#include "platform/win32/shell32.h"
#include "platform/win32/user32.h"

namespace qerith::win32 {

DropReceiver* MainDropReceiver = nullptr;

namespace {

namespace w = platform::win32;

static_assert(sizeof(void*) == 4, "the procedure stub is 32-bit x86 code");
static_assert(sizeof(DropReceiver) == 16, "a pointer to the operations, then three 32-bit fields");

// The path buffer holds at least this many bytes; a longer path gets a buffer of its length.
constexpr UINT kPathBufferSize = 1000;
constexpr UINT kAllFiles = 0xFFFFFFFF;  // asks DragQueryFileA for the count
constexpr char kWindowsXp[] = "Windows XP";
constexpr std::size_t kWindowsXpLength = sizeof kWindowsXp - 1;

// Where the stub jumps: the window procedure's four arguments behind the address of the
// variable that holds the receiver. It removes all five arguments when it returns.
LRESULT __stdcall StubTarget(DropReceiver* const* holder, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  DropReceiver* receiver = *holder;
  if (receiver == nullptr) return w::user32::DefWindowProcW(window, message, wParam, lParam);
  return receiver->WindowProcedure(window, message, wParam, lParam);
}

void PutAddress(std::uint8_t* at, const void* address) {
  const auto value = reinterpret_cast<std::uintptr_t>(address);
  std::memcpy(at, &value, sizeof value);
}

// A page of its own holding the stub, written first and then made execute-read, never writable
// and executable at once. The stub takes the return address into ecx, which a window procedure
// may change (ebx must be kept for the caller):
//   0  59           pop ecx
//   1  B8 <target>  mov eax, StubTarget
//   6  68 <holder>  push holder
//   11 51           push ecx
//   12 FF E0        jmp eax
// nullptr when no page could be had or protected.
void* MakeProcedureStub(DropReceiver* const* holder) {
  void* page = w::kernel32::VirtualAlloc(nullptr, kProcedureStubPageSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (page == nullptr) return nullptr;
  auto* code = static_cast<std::uint8_t*>(page);
  code[0] = 0x59;
  code[1] = 0xB8;
  PutAddress(code + 2, reinterpret_cast<const void*>(&StubTarget));
  code[6] = 0x68;
  PutAddress(code + 7, holder);
  code[11] = 0x51;
  code[12] = 0xFF;
  code[13] = 0xE0;
  DWORD previous = 0;
  if (!w::kernel32::VirtualProtect(page, kProcedureStubPageSize, PAGE_EXECUTE_READ, &previous)) return nullptr;
  w::kernel32::FlushInstructionCache(w::kernel32::GetCurrentProcess(), page, kProcedureStubSize);
  return page;
}

Text SystemsVersionName() { return SystemVersionName(); }

BOOL WINAPI SystemsChangeMessageFilter(UINT message, DWORD flag) {
  return w::user32::ChangeWindowMessageFilter(message, flag);
}

MessageFilterAccess g_filterAccess{SystemsVersionName, SystemsChangeMessageFilter};

}  // namespace

MessageFilterAccess SetMessageFilterAccess(MessageFilterAccess access) {
  if (access.versionName == nullptr) access.versionName = SystemsVersionName;
  if (access.changeFilter == nullptr) access.changeFilter = SystemsChangeMessageFilter;
  const MessageFilterAccess previous = g_filterAccess;
  g_filterAccess = access;
  return previous;
}

void LetDropMessagesThrough(const Text& versionName, ChangeMessageFilterOperation changeFilter) {
  if (versionName.compare(0, kWindowsXpLength, kWindowsXp) == 0) return;
  for (UINT message : kDropMessages) changeFilter(message, MSGFLT_ADD);
}

DropReceiver* DropReceiver::Create() { return new DropReceiver(); }

void DropReceiver::Destroy() { Unregister(); }

DropReceiver* DropReceiver::Copy() const {
  DropReceiver* copy = Create();
  copy->window = window;
  copy->previousProcedure = previousProcedure;
  copy->callback = callback;
  return copy;
}

void DropReceiver::Register(HWND target, DropCallback receiveCallback, DropReceiver* const* holder) {
  window = target;
  callback = receiveCallback;
  w::shell32::DragAcceptFiles(window, TRUE);
  void* stub = MakeProcedureStub(holder);
  if (stub == nullptr) {
    // Without a stub nobody would take the drops: the window refuses them instead.
    w::shell32::DragAcceptFiles(window, FALSE);
    return;
  }
  // The wide form keeps the window's messages in UTF-16, so the titles and texts that pass
  // through reach the window whole, whatever the ANSI code page.
  previousProcedure = reinterpret_cast<WNDPROC>(
      w::user32::SetWindowLongW(window, GWL_WNDPROC, static_cast<LONG>(reinterpret_cast<std::uintptr_t>(stub))));
  LetDropMessagesThrough(g_filterAccess.versionName(), g_filterAccess.changeFilter);
}

void DropReceiver::Unregister() {
  w::shell32::DragAcceptFiles(window, FALSE);
  if (previousProcedure == nullptr) return;  // the stub was never installed
  w::user32::SetWindowLongW(window, GWL_WNDPROC, static_cast<LONG>(reinterpret_cast<std::uintptr_t>(previousProcedure)));
}

LRESULT DropReceiver::WindowProcedure(HWND target, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_DROPFILES) {
    if (previousProcedure == nullptr) return w::user32::DefWindowProcW(target, message, wParam, lParam);
    return w::user32::CallWindowProcW(previousProcedure, target, message, wParam, lParam);
  }
  auto drop = reinterpret_cast<HDROP>(wParam);
  const UINT count = w::shell32::DragQueryFileA(drop, kAllFiles, nullptr, 0);
  std::string buffer;
  for (UINT i = 0; i < count; ++i) {
    // Each path whole: a path cut short could name another file or folder, which the job
    // would then convert and delete.
    const UINT length = w::shell32::DragQueryFileA(drop, i, nullptr, 0);
    buffer.assign(std::max(length + 1, kPathBufferSize), '\0');
    w::shell32::DragQueryFileA(drop, i, buffer.data(), static_cast<UINT>(buffer.size()));
    if (callback != nullptr) callback(buffer.c_str());
  }
  w::shell32::DragFinish(drop);
  return 0;
}

}  // namespace qerith::win32
