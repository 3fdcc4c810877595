#pragma once
// The main window of the Windows program, built from its form (main_window_form.h): a window
// that stays on top, moved by pressing the left button anywhere on it, closed by Esc, whose
// right button opens the menu "设置" at the mouse, 3 pixels right and down. While a job runs it
// shows the job's progress bar (and the taskbar button the share done) and offers "停止".
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "app/desktop_program.h"
#include "app/win32/taskbar_progress.h"
#include "app/win32/ui_thread_poster.h"
#include "platform/win32/windows_api.h"

namespace qerith {
class MainWindowHandlers;
}

namespace qerith::win32 {

class DropReceiver;

class Win32MainWindow final : public DesktopWindow {
 public:
  // The window's class name, by which tests and tools find it.
  static constexpr wchar_t kClassName[] = L"QerithMainWindow";
  // How far the menu opens from the mouse.
  static constexpr int kMenuOffset = 3;

  // `dropReceiver`: the variable that holds the program's drop receiver; the receiver's stub is
  // bound to it.
  explicit Win32MainWindow(DropReceiver*& dropReceiver);
  ~Win32MainWindow() override;  // destroys the window when it is still there
  Win32MainWindow(const Win32MainWindow&) = delete;
  Win32MainWindow& operator=(const Win32MainWindow&) = delete;

  // Creates the window from its form, centred and topmost, runs handlers.OnMainWindowCreated()
  // and shows it. False when the window could not be created.
  bool Load(MainWindowHandlers& handlers) override;
  // Handles the thread's messages until the window has been destroyed; the quit code.
  int RunMessageLoop() override;
  // The message loop's own keys: Esc closes the window, the right button opens the menu, also
  // over a control. True when the message was taken.
  bool PreTranslate(const MSG& message);
  // The window's thread: a minimized window is restored, and the window comes to the front
  // where the system lets it.
  void BringBack();

  HWND Window() const { return window_; }
  HWND CheckBox() const { return checkBox_; }
  HWND ProgressBar() const { return progressBar_; }
  HMENU SettingsMenu() const { return settingsMenu_; }
  // Whether the taskbar button can show progress here (known after the first progress shown).
  bool TaskbarProgressAvailable() const { return taskbar_.Available(); }

  // MainWindowView.
  void SetTitle(const Utf8& title) override;  // any thread; never waits for the window's
  bool DeleteSourceChosen() override;         // any thread
  bool ShellVerbMarked() override;
  void SetShellVerbMark(bool on) override;
  bool StrongModeMarked() override;
  void SetStrongModeMark(bool on) override;
  void ShowMessage(Utf8View title, Utf8View text) override;
  bool AskOkCancel(Utf8View title, Utf8View text) override;
  std::optional<Utf8> AskPassword(Utf8View title, Utf8View prompt, Utf8View confirmButton,
                                  Utf8View cancelButton) override;
  int TimedNotice(Utf8View text, unsigned type, Utf8View title, int timeoutMs) override;
  void SetWindowAlpha(int alpha) override;
  void RegisterDropReceiver(DroppedPathsCallback callback) override;
  void PostToWindowThread(std::function<void()> task) override;  // always posted, also from this thread
  // Any thread; posted, so that they take effect in the order they were made, whichever
  // thread made them.
  void ShowJobProgress(int percent) override;
  void HideJobProgress() override;
  void SetStopAvailable(bool available) override;

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static void DeliverDroppedPaths(const std::vector<Text>& paths);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void CreateControls();
  void CreateMenus();
  void ShowSettingsMenu();
  // The check mark of a checkable item of "设置".
  bool ItemMarked(int id) const;
  void SetItemMark(int id, bool on);
  void OnCommand(int id, int notification);

  DropReceiver*& dropReceiver_;
  MainWindowHandlers* handlers_ = nullptr;
  HWND window_ = nullptr;
  HWND checkBox_ = nullptr;
  HWND progressBar_ = nullptr;
  HMENU menuBar_ = nullptr;       // the form's menu, never shown as a bar
  HMENU settingsMenu_ = nullptr;  // "设置", the popup of the right button
  HFONT font_ = nullptr;
  DWORD uiThread_ = 0;  // the thread that owns the window
  // The check box as a job's thread reads it: a copy kept by the window's thread.
  std::atomic<bool> deleteSource_{false};
  UiThreadPoster poster_;
  TaskbarProgress taskbar_;
  DroppedPathsCallback dropCallback_;
};

}  // namespace qerith::win32
