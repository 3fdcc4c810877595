/*
 * Runs the main window with its dispatcher and handlers inside the test process, and answers the
 * modal boxes that come up. Build makes the three parts in order, as each is given the earlier
 * ones, and TearDown takes them down in reverse. Title changes gather in one list, which the waits
 * count in. A timer looks for a modal box, records it and plays the next planned answer, so
 * answers are queued before the action that opens the box.
 */
#include "qt_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

namespace qerith::test {

ProgramInProcess::ProgramInProcess(std::vector<Text> arguments, ShellVerb* verb)
    : verbInUse_(verb != nullptr ? verb : &verb_) {
  Build(std::move(arguments));
}

void ProgramInProcess::Build(std::vector<Text> arguments) {
  window_ = std::make_unique<qt::QtMainWindow>();
  QObject::connect(window_.get(), &QWidget::windowTitleChanged, window_.get(),
                   [this](const QString& title) { titles_.push_back(title); });
  dispatcher_ = std::make_unique<JobDispatcher>(*window_, program_.Jobs());
  handlers_ = std::make_unique<MainWindowHandlers>(program_, *window_, skinKit_, *verbInUse_, *dispatcher_,
                                                   std::move(arguments));
  window_->AttachHandlers(handlers_.get());
}

void ProgramInProcess::TearDown() {
  // The job has to end while the window and handlers still exist; the window then lets go of the
  // handlers before they are destroyed.
  dispatcher_->StopAndWait();
  window_->AttachHandlers(nullptr);
  handlers_.reset();
  dispatcher_.reset();
  window_.reset();
}

ProgramInProcess::~ProgramInProcess() {
  TearDown();
  // The style sheet belongs to the application and would outlast this window into the next test.
  qApp->setStyleSheet(QString());
}

// Only the window, dispatcher and handlers are made anew; program_ and the verb in use carry over.
void ProgramInProcess::Restart() {
  TearDown();
  titles_.clear();
  Build({});
  CreateAndShow();
}

void ProgramInProcess::CreateAndShow() {
  handlers_->OnMainWindowCreated();
  window_->show();
  if (!QTest::qWaitForWindowExposed(window_.get())) qWarning("the window was not shown");
}

// Counts from the last Build on, so a title left by an earlier job satisfies times = 1 at once;
// waiting for a second such job takes times = 2.
bool ProgramInProcess::WaitForTitle(const QString& title, int times) {
  return QTest::qWaitFor([&] { return titles_.count(title) >= times; }, 20000);
}

BoxAnswerer::BoxAnswerer() {
  connect(&timer_, &QTimer::timeout, this, &BoxAnswerer::Poll);
  timer_.start(20);
}

void BoxAnswerer::Then(Answer answer, const QString& typed) { plan_.push_back({answer, typed}); }

namespace {

QAbstractButton* ButtonWithText(QWidget* box, const QString& text) {
  for (QAbstractButton* button : box->findChildren<QAbstractButton*>()) {
    if (button->text() == text) return button;
  }
  return nullptr;
}

}  // namespace

void BoxAnswerer::Poll() {
  QWidget* box = QApplication::activeModalWidget();
  // One box is handled once, even if it stays open over many 20 ms ticks.
  if (box == nullptr || box == current_.data() || !box->isVisible()) return;
  current_ = box;

  SeenBox seen;
  seen.name = box->objectName();
  seen.title = box->windowTitle();
  seen.applicationModal = box->windowModality() == Qt::ApplicationModal;
  for (QAbstractButton* button : box->findChildren<QAbstractButton*>()) {
    if (button->isVisible()) seen.buttons << button->text();
  }
  QAbstractButton* ok = nullptr;
  QAbstractButton* cancel = nullptr;
  if (auto* message = qobject_cast<QMessageBox*>(box)) {
    seen.text = message->text();
    ok = message->button(QMessageBox::Ok);
    cancel = message->button(QMessageBox::Cancel);
  } else if (auto* input = qobject_cast<QInputDialog*>(box)) {
    seen.text = input->labelText();
    seen.masked = input->textEchoMode() == QLineEdit::Password;
    ok = ButtonWithText(box, input->okButtonText());
    cancel = ButtonWithText(box, input->cancelButtonText());
  }
  seen_.push_back(seen);

  if (plan_.empty()) {
    // Escape keeps an unplanned box from blocking the test.
    ++unexpected_;
    QTest::keyClick(box, Qt::Key_Escape);
    return;
  }
  const Planned planned = plan_.front();
  // Removed before the click, which may open another box that needs the following answer.
  plan_.pop_front();
  if (!planned.typed.isEmpty()) {
    if (auto* field = box->findChild<QLineEdit*>()) {
      // Keys for what a keyboard types directly; the rest arrives as an input method commits it.
      for (QChar c : planned.typed) {
        if (c.unicode() < 128) {
          QTest::keyClick(field, c.toLatin1());
        } else {
          field->insert(QString(c));
        }
      }
    }
  }
  switch (planned.answer) {
    case Answer::Ok:
      if (ok != nullptr) ok->click();
      break;
    case Answer::Cancel:
      if (cancel != nullptr) cancel->click();
      break;
    case Answer::Escape:
      QTest::keyClick(box, Qt::Key_Escape);
      break;
    case Answer::Leave:
      break;
  }
}

}  // namespace qerith::test
