#pragma once
// Takes the files and folders dropped on one window. It makes the window accept dropped files,
// puts its own window procedure in front of the window's one and hands all the paths of one
// drop, in the shell's order, to a callback in one call, once the drop's message has returned;
// every other message goes on unchanged.
//
// The window procedure that it installs is a stub of a few bytes (intake/procedure_stub.h: 14
// on 32-bit Windows, 22 on 64-bit Windows) on a page of its own, bound to the variable that
// holds the receiver: at each message the stub hands that variable's address to the receiver's
// class, so the object that the variable holds then is the one that handles it.
#include <vector>

#include "text/text.h"
#include "intake/procedure_stub.h"
#include "platform/win32/windows_api.h"

namespace qerith::win32 {

// Receives the paths of one drop, the system's multibyte texts, in the shell's order.
using DropCallback = void (*)(const std::vector<Text>& paths);

// No base class; a pointer to its operations, then three fields as wide as a pointer (32 bits in
// the 32-bit program, 64 bits in the 64-bit one). Its operations are
// virtual, in this slot order: Destroy, Copy, Register, Unregister, WindowProcedure.
class DropReceiver final {
 public:
  // A receiver with all three fields zero, serving no window yet.
  static DropReceiver* Create();

  // Runs Unregister. Whoever destroys the receiver deletes it afterwards.
  virtual void Destroy();
  // A new receiver with the same three fields; it shares the window and gets no stub of its own.
  virtual DropReceiver* Copy() const;
  // Serves `window`: accepts drops there, puts a stub bound to `holder` in front of the
  // window's procedure and lets the drop messages through the message filter (except on
  // Windows XP). `holder` is the variable through which the receiver is reached.
  virtual void Register(HWND window, DropCallback callback, DropReceiver* const* holder);
  // Refuses drops again and gives the window back its former procedure. The stub's page and
  // the message filter stay as they are.
  virtual void Unregister();
  // WM_DROPFILES: reads every path (the count fixed first), finishes the drop, posts the list
  // to the window and returns 0; the callback gets the list when the window's thread takes
  // that post, not inside the drop's message (only when nothing can be posted, rather than
  // never).
  // DroppedPathsMessage(): the callback for each list posted to this window since the last one.
  // Any other message: the former procedure's result for it, with its arguments unchanged.
  virtual LRESULT WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  // The fields.
  HWND window = nullptr;                // what Register was given
  WNDPROC previousProcedure = nullptr;  // the procedure that Register replaced
  DropCallback callback = nullptr;      // receives the paths of each drop

 private:
  DropReceiver() = default;
};

// The message by which a drop's paths reach the callback after the drop's message returned:
// registered with the system, so that it is nobody else's. It carries no data: the paths wait
// in this module, by window, and a forged message finds none.
UINT DroppedPathsMessage();

// The size of the stub of this program's architecture, and of the page that holds it.
inline constexpr std::size_t kProcedureStubSize = sizeof(void*) == 8 ? kProcedureStub64Size : kProcedureStub32Size;
inline constexpr std::size_t kProcedureStubPageSize = 4096;

// The messages that a drop needs through the message filter of Windows Vista and later, in the
// order they are let through: WM_DROPFILES, WM_COPYDATA and 0x0049 (the shell's copy-global).
inline constexpr UINT kDropMessages[] = {WM_DROPFILES, WM_COPYDATA, 0x0049};

// What Register asks of the system for the message filter. Tests put their own in place.
using ChangeMessageFilterOperation = BOOL(WINAPI*)(UINT message, DWORD flag);
struct MessageFilterAccess {
  Text (*versionName)();                      // SystemVersionName
  ChangeMessageFilterOperation changeFilter;  // ChangeWindowMessageFilter
};
// Puts `access` in place and returns what it replaces; a null member means the system's own.
MessageFilterAccess SetMessageFilterAccess(MessageFilterAccess access);

// Lets the drop messages through the filter (MSGFLT_ADD) unless the first 10 bytes of the
// version name are "Windows XP".
void LetDropMessagesThrough(const Text& versionName, ChangeMessageFilterOperation changeFilter);

}  // namespace qerith::win32
