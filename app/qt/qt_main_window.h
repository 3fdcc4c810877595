#pragma once
// The main window of the Linux program, loaded from resources/main_window.ui: a small tool
// window that stays on top, moved by dragging anywhere on it and closed by Esc, whose right
// mouse button opens the menu "设置", with a progress bar and "停止" while a job runs.
#include <QMainWindow>
#include <QPoint>
#include <atomic>
#include <functional>
#include <memory>

#include "app/desktop_program.h"

namespace Ui {
class MainWindow;
}

namespace qerith {
class MainWindowHandlers;
}

namespace qerith::qt {

class DropReceiver;

class QtMainWindow final : public QMainWindow, public DesktopWindow {
  Q_OBJECT

 public:
  // The outer size of the window and how far the menu opens from the mouse.
  static constexpr int kWidth = 380;
  static constexpr int kHeight = 220;
  static constexpr int kMenuOffset = 3;

  QtMainWindow();
  ~QtMainWindow() override;

  // The handlers that the menu items, the drops and the closing call; nullptr detaches them.
  void AttachHandlers(MainWindowHandlers* handlers) { handlers_ = handlers; }
  // Back on the screen and in front, also from minimized: paths handed over by another program
  // bring the window back, so that the user sees their job (and a window minimized where the
  // desktop shows no entry for it is never lost).
  void BringBack();
  // The window's drop receiver, which the window owns.
  DropReceiver& dropReceiver() { return *dropReceiver_; }

  // DesktopWindow: attaches the handlers, runs their creation handler and shows the window;
  // then runs the application's event loop until the window has closed.
  bool Load(MainWindowHandlers& handlers) override;
  int RunMessageLoop() override;

  // MainWindowView.
  void SetTitle(const Utf8& title) override;  // any thread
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
  void PostToWindowThread(std::function<void()> task) override;
  void ShowJobProgress(int percent) override;      // any thread
  void HideJobProgress() override;                 // any thread
  void SetStopAvailable(bool available) override;  // any thread

 signals:
  // The window has closed and its closing has been handled: the program may end.
  void Closed();

 protected:
  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void ShowSettingsMenu(const QPoint& mousePosition);
  // Runs `change` on the window's thread: at once when called there, else posted.
  void OnWindowThread(std::function<void()> change);
  void FitOuterSize();

  std::unique_ptr<Ui::MainWindow> ui_;
  DropReceiver* dropReceiver_ = nullptr;  // a child of the window
  MainWindowHandlers* handlers_ = nullptr;
  // The check box as the job's thread reads it: a copy kept by the window's thread.
  std::atomic<bool> deleteSource_{true};
  bool outerSizeFitted_ = false;
  bool closing_ = false;
  bool dragging_ = false;  // moving by hand where the system offers no move
  QPoint dragOffset_;
};

}  // namespace qerith::qt
