#pragma once
// What the menu handlers and the jobs need of the main window, whatever toolkit draws it. The
// Qt window implements it on Linux, the native window on Windows, and the unit tests fake it.
// Every text handed over here is UTF-8 (Utf8); a toolkit converts it for display.
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "app/job_report.h"
#include "engine/job_front_end.h"

namespace qerith {

// Receives all paths of one drop (the system's multibyte texts), in the order of the drop.
using DroppedPathsCallback = std::function<void(std::vector<Text> paths)>;

class MainWindowView : public JobFrontEnd {
 public:
  // From JobFrontEnd: SetTitle and DeleteSourceChosen work from any thread.
  // The busy message of a second request: "程序正在运行,请稍后继续操作" titled "提示".
  void ShowBusyMessage() override;
  // What a dispatched job shows, the same in every window: while it runs, "停止" and the
  // progress bar, and the share done in the title; at its end, one report box when any file
  // was not converted cleanly.
  void OnJobStarted() override;
  void OnProgress(const JobProgress& progress) override;
  void OnFileDone(const FileReport& report) override;
  void OnJobEnded() override;

  // Any thread: the checks file that a job's report names when a password check refused a file.
  void SetChecksFile(Text path);

  // The check mark of the menu item "右键关联".
  virtual bool ShellVerbMarked() = 0;
  virtual void SetShellVerbMark(bool on) = 0;
  // The check mark of the menu item "强加密".
  virtual bool StrongModeMarked() = 0;
  virtual void SetStrongModeMark(bool on) = 0;

  // Message boxes owned by the window and modal to the whole program; the window's thread
  // keeps handling the window (titles from a job) while one is open.
  // One OK button (the help text, the shell verb's outcome, the busy message, a job's report).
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
  // Registers the program's drop receiver on the window: from now on all files and folders of
  // one drop reach `callback` in one call, in the order of the drop, on the window's thread,
  // after the drop itself has been answered (never inside the toolkit's handling of the drop).
  virtual void RegisterDropReceiver(DroppedPathsCallback callback) = 0;

  // Any thread: runs `task` on the window's thread soon after, in the order posted; never
  // waits for it. Dropped once the window is gone.
  virtual void PostToWindowThread(std::function<void()> task) = 0;
  // Any thread: shows the progress bar in the group box at `percent` (0 to 100); on Windows
  // the taskbar button shows it too.
  virtual void ShowJobProgress(int percent) = 0;
  // Any thread: hides the progress bar (and the taskbar button's progress).
  virtual void HideJobProgress() = 0;
  // Any thread: whether the menu "设置" offers "停止".
  virtual void SetStopAvailable(bool available) = 0;

 private:
  std::mutex reportLock_;
  JobReport report_;    // of the running job, under reportLock_
  Utf8 progressTitle_;  // the last share shown, on the job's thread
  Text checksFile_;     // under reportLock_
};

// The share of a job done, 0 to 100, by bytes; by files when its files hold no bytes.
int PercentDone(const JobProgress& progress);
// The title that shows a running job's progress: for a job of one file "正在处理中..... 37%",
// for more "当前进度: 3:10 37%".
Utf8 ProgressTitle(const JobProgress& progress);

// What TimedNotice gives for a notice that closed because its time ran out.
inline constexpr int kTimedNoticeTimedOut = 31999;

}  // namespace qerith
