#include "app/qt/qt_main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>
#include <QThread>
#include <QWindow>
#include <iterator>
#include <string>
#include <vector>

#include "app/main_window_handlers.h"
#include "app/qt/message_boxes.h"
#include "app/qt/qt_text.h"
#include "app/qt/timed_notice.h"
#include "common/system_texts.h"
#include "intake/qt/drop_receiver.h"
#include "ui_main_window.h"

namespace qerith::qt {

QtMainWindow::QtMainWindow() : ui_(std::make_unique<Ui::MainWindow>()) {
  // Made here, not among the members: adding a child sends the window an event, which the
  // window's own handler reads its members in.
  dropReceiver_ = new DropReceiver(this);
  ui_->setupUi(this);
  // The texts come from the one list of the system's texts; the form holds the same ones.
  setWindowTitle(DisplayText(texts::kWindowTitle));
  ui_->选择框1->setText(DisplayText(texts::kDeleteSourceCaption));
  ui_->menuSettings->setTitle(DisplayText(texts::kMenuTitle));
  ui_->actionClearLog->setText(DisplayText(texts::kMenuClearLog));
  ui_->actionSetPassword->setText(DisplayText(texts::kMenuSetPassword));
  ui_->actionShellVerb->setText(DisplayText(texts::kMenuShellVerb));
  ui_->actionStrongMode->setText(DisplayText(texts::kMenuStrongMode));
  ui_->actionHelp->setText(DisplayText(texts::kMenuHelp));
  ui_->actionStop->setText(DisplayText(texts::kMenuStop));
  ui_->actionStop->setVisible(false);
  ui_->进度条1->setRange(0, 100);
  ui_->进度条1->setVisible(false);
  menuBar()->hide();  // the menu serves only as the popup of the right mouse button

  // A tool window's narrow caption with close and minimize, no maximize, always on top.
  setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);

  // The caption of the check box is black whatever the skin.
  QPalette captionColour;
  captionColour.setColor(QPalette::WindowText, Qt::black);
  ui_->选择框1->setPalette(captionColour);

  ui_->选择框1->setChecked(true);
  deleteSource_.store(ui_->选择框1->isChecked());
  connect(ui_->选择框1, &QCheckBox::toggled, this, [this](bool ticked) { deleteSource_.store(ticked); });

  connect(ui_->actionClearLog, &QAction::triggered, this, [this] {
    if (handlers_ != nullptr) handlers_->OnClearLog();
  });
  connect(ui_->actionSetPassword, &QAction::triggered, this, [this] {
    if (handlers_ != nullptr) handlers_->OnSetPassword();
  });
  connect(ui_->actionShellVerb, &QAction::triggered, this, [this](bool checked) {
    // Qt has already inverted the mark; the handler inverts it itself, so it is put back first.
    ui_->actionShellVerb->setChecked(!checked);
    if (handlers_ != nullptr) handlers_->OnToggleShellVerb();
  });
  connect(ui_->actionStrongMode, &QAction::triggered, this, [this](bool checked) {
    // As for "右键关联": the handler decides the mark.
    ui_->actionStrongMode->setChecked(!checked);
    if (handlers_ != nullptr) handlers_->OnToggleStrongMode();
  });
  connect(ui_->actionHelp, &QAction::triggered, this, [this] {
    if (handlers_ != nullptr) handlers_->OnShowHelp();
  });
  connect(ui_->actionStop, &QAction::triggered, this, [this] {
    if (handlers_ != nullptr) handlers_->OnStopJob();
  });

  resize(kWidth, kHeight);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - QPoint(kWidth / 2, kHeight / 2));
  }
}

QtMainWindow::~QtMainWindow() { dropReceiver_->Destroy(); }

void QtMainWindow::BringBack() {
  if (isMinimized()) showNormal();
  raise();
  activateWindow();
}

bool QtMainWindow::Load(MainWindowHandlers& handlers) {
  AttachHandlers(&handlers);
  handlers.OnMainWindowCreated();
  show();
  return true;
}

int QtMainWindow::RunMessageLoop() {
  QObject::connect(this, &QtMainWindow::Closed, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
  const int status = QApplication::exec();
  AttachHandlers(nullptr);
  return status;
}

void QtMainWindow::SetTitle(const Utf8& title) {
  const QString text = QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
  if (QThread::currentThread() == thread()) {
    setWindowTitle(text);
    return;
  }
  // From a job's thread: the window's own thread sets it, in the order the titles were given.
  QMetaObject::invokeMethod(
      this, [this, text] { setWindowTitle(text); }, Qt::QueuedConnection);
}

bool QtMainWindow::DeleteSourceChosen() { return deleteSource_.load(); }

bool QtMainWindow::ShellVerbMarked() { return ui_->actionShellVerb->isChecked(); }

void QtMainWindow::SetShellVerbMark(bool on) { ui_->actionShellVerb->setChecked(on); }

bool QtMainWindow::StrongModeMarked() { return ui_->actionStrongMode->isChecked(); }

void QtMainWindow::SetStrongModeMark(bool on) { ui_->actionStrongMode->setChecked(on); }

void QtMainWindow::ShowMessage(Utf8View title, Utf8View text) { ShowMessageBox(this, title, text); }

bool QtMainWindow::AskOkCancel(Utf8View title, Utf8View text) { return qt::AskOkCancel(this, title, text); }

std::optional<Utf8> QtMainWindow::AskPassword(Utf8View title, Utf8View prompt, Utf8View confirmButton,
                                              Utf8View cancelButton) {
  return AskMaskedText(this, title, prompt, confirmButton, cancelButton);
}

int QtMainWindow::TimedNotice(Utf8View text, unsigned type, Utf8View title, int timeoutMs) {
  return qt::TimedNotice(text, type, title, this, timeoutMs);
}

void QtMainWindow::SetWindowAlpha(int alpha) { setWindowOpacity(static_cast<qreal>(alpha) / 255.0); }

void QtMainWindow::RegisterDropReceiver(DroppedPathsCallback callback) {
  dropReceiver_->Register(this, [callback = std::move(callback)](std::vector<std::string> paths) {
    if (callback)
      callback(std::vector<Text>(std::make_move_iterator(paths.begin()), std::make_move_iterator(paths.end())));
  });
}

void QtMainWindow::PostToWindowThread(std::function<void()> task) {
  QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

void QtMainWindow::OnWindowThread(std::function<void()> change) {
  if (QThread::currentThread() == thread()) {
    change();
    return;
  }
  PostToWindowThread(std::move(change));
}

void QtMainWindow::ShowJobProgress(int percent) {
  OnWindowThread([this, percent] {
    ui_->进度条1->setValue(percent);
    ui_->进度条1->setVisible(true);
  });
}

void QtMainWindow::HideJobProgress() {
  OnWindowThread([this] { ui_->进度条1->setVisible(false); });
}

void QtMainWindow::SetStopAvailable(bool available) {
  OnWindowThread([this, available] { ui_->actionStop->setVisible(available); });
}

bool QtMainWindow::event(QEvent* event) {
  const bool handled = QMainWindow::event(event);
  if (!outerSizeFitted_ &&
      (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
    FitOuterSize();
  }
  return handled;
}

// The size is the window's outer size, its frame included: once the desktop has framed the
// window, the inside shrinks by the frame, and the window is centred again.
void QtMainWindow::FitOuterSize() {
  if (!isVisible() || windowHandle() == nullptr) return;
  const QMargins frame = windowHandle()->frameMargins();
  if (frame.isNull()) return;
  outerSizeFitted_ = true;
  resize(kWidth - frame.left() - frame.right(), kHeight - frame.top() - frame.bottom());
  if (QScreen* screen = this->screen()) {
    move(screen->availableGeometry().center() - QPoint(kWidth / 2, kHeight / 2));
  }
}

void QtMainWindow::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    ShowSettingsMenu(event->globalPosition().toPoint());
    return;
  }
  if (event->button() == Qt::LeftButton) {
    // The desktop moves the window (on Wayland only it can); where it cannot, follow the mouse.
    if (windowHandle() != nullptr && windowHandle()->startSystemMove()) return;
    dragging_ = true;
    dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
    return;
  }
  QMainWindow::mousePressEvent(event);
}

void QtMainWindow::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_ && (event->buttons() & Qt::LeftButton)) {
    move(event->globalPosition().toPoint() - dragOffset_);
    return;
  }
  QMainWindow::mouseMoveEvent(event);
}

void QtMainWindow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) dragging_ = false;
  QMainWindow::mouseReleaseEvent(event);
}

void QtMainWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QMainWindow::keyPressEvent(event);
}

void QtMainWindow::closeEvent(QCloseEvent* event) {
  if (!closing_) {
    // Paths that other programs handed over and that wait for their job go only if the user says so.
    if (handlers_ != nullptr && !handlers_->OnMainWindowClosing()) {
      event->ignore();
      return;
    }
    closing_ = true;
    if (handlers_ != nullptr) handlers_->OnMainWindowDestroying();
  }
  event->accept();
  emit Closed();
}

void QtMainWindow::ShowSettingsMenu(const QPoint& mousePosition) {
  ui_->menuSettings->popup(mousePosition + QPoint(kMenuOffset, kMenuOffset));
}

}  // namespace qerith::qt
