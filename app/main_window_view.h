#pragma once
// What the menu handlers and the jobs need of the main window, whatever toolkit draws it. The
// Qt window implements it on Linux, the native window on Windows, and the unit tests fake it.
// Every text handed over here is UTF-8 (Utf8); a toolkit converts it for display.
#include <functional>
#include <optional>

#include "engine/job_front_end.h"

namespace qerith {

// Receives one dropped path (the system's multibyte text, zero-terminated) at a time.
using DroppedPathCallback = std::function<void(const char* path)>;

class MainWindowView : public JobFrontEnd {
 public:
  // From JobFrontEnd: SetTitle and DeleteSourceChosen work from any thread.
  // The busy message of a second request: "程序正在运行,请稍后继续操作" titled "提示".
  void ShowBusyMessage() override;

  // The check mark of the menu item "右键关联".
  virtual bool ShellVerbMarked() = 0;
  virtual void SetShellVerbMark(bool on) = 0;

  // Message boxes owned by the window and modal to the whole program; the window's thread
  // keeps handling the window (titles from a job) while one is open.
  // One OK button (the help text, the shell verb's outcome, the busy message).
  virtual void ShowMessage(Utf8View title, Utf8View text) = 0;
  // OK and Cancel; true only when the user chose OK (closing the box any other way cancels).
  virtual bool AskOkCancel(Utf8View title, Utf8View text) = 0;
  // The input dialog: the prompt above one masked entry field that starts empty, the confirm
  // button (the default, also Enter) and the cancel button (also Esc). The entered text
  // exactly as typed, or nullopt when cancelled.
  virtual std::optional<Utf8> AskPassword(Utf8View title, Utf8View prompt, Utf8View confirmButton,
                                          Utf8View cancelButton) = 0;
  // A box with one OK button that closes by itself `timeoutMs` after it appeared. Returns when
  // it has closed: 0 when closed with OK, kTimedNoticeTimedOut when the time ran out. `type`
  // is the message box type of the buttons and icon; the program always passes 0 (OK only).
  virtual int TimedNotice(Utf8View text, unsigned type, Utf8View title, int timeoutMs) = 0;

  // Makes the window translucent with the given opacity, 0 (invisible) to 255 (opaque).
  virtual void SetWindowAlpha(int alpha) = 0;
  // Registers the program's drop receiver on the window: from now on every dropped file or
  // folder reaches `callback`, one path at a time, in the order of the drop.
  virtual void RegisterDropReceiver(DroppedPathCallback callback) = 0;
};

// What TimedNotice gives for a notice that closed because its time ran out.
inline constexpr int kTimedNoticeTimedOut = 31999;

}  // namespace qerith
