#include "intake/win32/drop_receiver.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "intake/win32/system_version_name.h"
#include "platform/win32/kernel32.h"
#include "platform/win32/shell32.h"
#include "platform/win32/user32.h"

namespace qerith::win32 {

namespace {

namespace w = platform::win32;

static_assert(sizeof(DropReceiver) == 4 * sizeof(void*),
              "a pointer to the operations, then three pointer-sized fields");

// The path buffer holds at least this many bytes; a longer path gets a buffer of its length.
constexpr UINT kPathBufferSize = 1000;
constexpr UINT kAllFiles = 0xFFFFFFFF;  // asks DragQueryFileA for the count
constexpr char kWindowsXp[] = "Windows XP";
constexpr std::size_t kWindowsXpLength = sizeof kWindowsXp - 1;

}  // namespace

// Where the stub leads: the window procedure's four arguments behind the address of the
// variable that holds the receiver. On 32-bit Windows the stub jumps here itself and this
// removes all five arguments when it returns; on 64-bit Windows QerithDropStubEntry calls it.
extern "C" LRESULT __stdcall QerithDropStubTarget(DropReceiver* const* holder, HWND window, UINT message, WPARAM wParam,
                                                  LPARAM lParam) {
  DropReceiver* receiver = *holder;
  if (receiver == nullptr) return w::user32::DefWindowProcW(window, message, wParam, lParam);
  return receiver->WindowProcedure(window, message, wParam, lParam);
}

#if defined(_WIN64)
// The 64-bit stub leaves the holder's address in r10 and jumps here. This entry moves the four
// arguments one place on (the fourth goes to the stack, above the 32 bytes that every call
// leaves for the callee), puts the holder first and calls QerithDropStubTarget in a frame of its
// own, aligned to 16 bytes and described to the system's unwinder like any compiled routine's.
extern "C" LRESULT QerithDropStubEntry(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
asm(R"(
    .text
    .p2align 4
    .globl QerithDropStubEntry
    .def QerithDropStubEntry; .scl 2; .type 32; .endef
    .seh_proc QerithDropStubEntry
QerithDropStubEntry:
    subq $56, %rsp
    .seh_stackalloc 56
    .seh_endprologue
    movq %r9, 32(%rsp)
    movq %r8, %r9
    movq %rdx, %r8
    movq %rcx, %rdx
    movq %r10, %rcx
    call QerithDropStubTarget
    addq $56, %rsp
    ret
    .seh_endproc
)");
#endif

namespace {

std::array<std::uint8_t, kProcedureStubSize> ProcedureStubFor(DropReceiver* const* holder) {
#if defined(_WIN64)
  return ProcedureStub64(reinterpret_cast<std::uintptr_t>(&QerithDropStubEntry),
                         reinterpret_cast<std::uintptr_t>(holder));
#else
  return ProcedureStub32(reinterpret_cast<std::uintptr_t>(&QerithDropStubTarget),
                         reinterpret_cast<std::uintptr_t>(holder));
#endif
}

// A page of its own holding the stub (procedure_stub.h), written first and then made
// execute-read, never writable and executable at once. nullptr when no page could be had or
// protected.
void* MakeProcedureStub(DropReceiver* const* holder) {
  void* page = w::kernel32::VirtualAlloc(nullptr, kProcedureStubPageSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (page == nullptr) return nullptr;
  const auto code = ProcedureStubFor(holder);
  std::memcpy(page, code.data(), code.size());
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

// The drops read but not yet handed over, by window, oldest first. Only the window's own
// thread adds and takes a window's drops; the lock is for windows of other threads.
class PendingDrops {
 public:
  void Add(HWND window, std::vector<Text> paths) {
    std::lock_guard<std::mutex> guard(lock_);
    drops_[window].push_back(std::move(paths));
  }
  // The oldest drop of the window; false when there is none.
  bool Take(HWND window, std::vector<Text>& paths) {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = drops_.find(window);
    if (found == drops_.end()) return false;
    paths = std::move(found->second.front());
    found->second.pop_front();
    if (found->second.empty()) drops_.erase(found);
    return true;
  }
  // The window takes no more drops: those still waiting are dropped with it.
  void Forget(HWND window) {
    std::lock_guard<std::mutex> guard(lock_);
    drops_.erase(window);
  }

 private:
  std::mutex lock_;
  std::map<HWND, std::deque<std::vector<Text>>> drops_;
};

PendingDrops g_pending;

// The paths of a drop, each whole: a path cut short could name another file or folder, which
// the job would then convert and delete.
std::vector<Text> ReadDrop(HDROP drop) {
  std::vector<Text> paths;
  const UINT count = w::shell32::DragQueryFileA(drop, kAllFiles, nullptr, 0);
  std::string buffer;
  for (UINT i = 0; i < count; ++i) {
    const UINT length = w::shell32::DragQueryFileA(drop, i, nullptr, 0);
    buffer.assign(std::max(length + 1, kPathBufferSize), '\0');
    w::shell32::DragQueryFileA(drop, i, buffer.data(), static_cast<UINT>(buffer.size()));
    if (buffer[0] != '\0') paths.emplace_back(buffer.c_str());  // an empty entry names nothing
  }
  return paths;
}

}  // namespace

UINT DroppedPathsMessage() {
  static const UINT message = w::user32::RegisterWindowMessageW(L"Qerith.DroppedPaths");
  return message;
}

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
  previousProcedure =
      reinterpret_cast<WNDPROC>(w::user32::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(stub)));
  LetDropMessagesThrough(g_filterAccess.versionName(), g_filterAccess.changeFilter);
}

void DropReceiver::Unregister() {
  w::shell32::DragAcceptFiles(window, FALSE);
  g_pending.Forget(window);
  if (previousProcedure == nullptr) return;  // the stub was never installed
  w::user32::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previousProcedure));
}

LRESULT DropReceiver::WindowProcedure(HWND target, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DROPFILES) {
    auto drop = reinterpret_cast<HDROP>(wParam);
    std::vector<Text> paths = ReadDrop(drop);
    w::shell32::DragFinish(drop);
    if (paths.empty()) return 0;  // nothing to hand over
    // The callback may show a box of its own (the busy message); the drop's message, which the
    // shell may be waiting on, has returned by then.
    g_pending.Add(target, std::move(paths));
    const UINT handOver = DroppedPathsMessage();
    if (handOver != 0 && w::user32::PostMessageW(target, handOver, 0, 0)) return 0;
    // Nothing could be posted (the thread's queue is full): every drop still waiting, in its
    // order, inside this one rather than never.
    std::vector<Text> waiting;
    while (g_pending.Take(target, waiting)) {
      if (callback != nullptr) callback(waiting);
    }
    return 0;
  }
  if (message == DroppedPathsMessage() && message != 0) {
    std::vector<Text> paths;
    if (g_pending.Take(target, paths) && callback != nullptr) callback(paths);
    return 0;
  }
  if (previousProcedure == nullptr) return w::user32::DefWindowProcW(target, message, wParam, lParam);
  return w::user32::CallWindowProcW(previousProcedure, target, message, wParam, lParam);
}

}  // namespace qerith::win32
