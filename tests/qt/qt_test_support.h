#pragma once
// What the Qt tests share: the program's window with its handlers built in this process under a
// temporary home, and a helper that answers the program's modal boxes the way a user would.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <memory>
#include <vector>

#include "support/fake_main_window.h"
#include "support/temp_home.h"
#include "app/main_window_handlers.h"
#include "app/program.h"
#include "app/qt/qt_main_window.h"
#include "app/qt/qt_skin_kit.h"
#include "engine/job.h"
#include "intake/qt/drop_receiver.h"

namespace qerith::test {

// A system text (UTF-8) as Qt holds it, for comparing with what a widget shows.
inline QString AsQString(Utf8View utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

// The window, the handlers and the job dispatcher as the program puts them together, with a
// fake shell verb so that no test writes into the real context menus.
class ProgramInProcess {
 public:
  // The shell verb is a fake unless `verb` is given (the file managers' entries, say).
  explicit ProgramInProcess(std::vector<Text> arguments = {}, ShellVerb* verb = nullptr);
  ~ProgramInProcess();

  // Runs the creation handler and shows the window.
  void CreateAndShow();
  // The window, its handlers and its dispatcher made anew and shown, as the next run of the
  // program finds them: what the home holds (settings, name log, keys) stays, what the run held
  // in memory goes.
  void Restart();

  TempHome& home() { return home_; }
  Program& program() { return program_; }
  qt::QtMainWindow& window() { return *window_; }
  MainWindowHandlers& handlers() { return *handlers_; }
  JobDispatcher& dispatcher() { return *dispatcher_; }
  FakeShellVerb& verb() { return verb_; }
  qt::QtSkinKit& skinKit() { return skinKit_; }
  qt::DropReceiver& dropReceiver() { return window_->dropReceiver(); }

  // Every title the window has shown since it was built.
  const QStringList& titles() const { return titles_; }
  // Waits (handling events) until the window has shown `title` `times` times; false after 20 s.
  bool WaitForTitle(const QString& title, int times = 1);

 private:
  void Build(std::vector<Text> arguments);
  void TearDown();

  TempHome home_;
  Program program_;
  qt::QtSkinKit skinKit_;
  FakeShellVerb verb_;
  ShellVerb* verbInUse_;
  std::unique_ptr<qt::QtMainWindow> window_;
  std::unique_ptr<JobDispatcher> dispatcher_;
  std::unique_ptr<MainWindowHandlers> handlers_;
  QStringList titles_;
};

// A modal box as the user saw it.
struct SeenBox {
  QString name;  // the object name that tells the kinds of box apart
  QString title;
  QString text;  // the message, or the prompt of the input dialog
  QStringList buttons;
  bool masked = false;  // the input dialog's field shows mask characters
  bool applicationModal = false;
};

// Answers the modal boxes that appear, in order, each with the next answer given.
class BoxAnswerer : public QObject {
  Q_OBJECT

 public:
  enum class Answer { Ok, Cancel, Escape, Leave };

  BoxAnswerer();
  // The answer to the next box; `typed` goes into an input dialog's field first.
  void Then(Answer answer, const QString& typed = QString());
  const std::vector<SeenBox>& seen() const { return seen_; }
  // Boxes that appeared when no answer was left (they were closed with Esc).
  int unexpected() const { return unexpected_; }

 private:
  void Poll();

  struct Planned {
    Answer answer;
    QString typed;
  };
  std::deque<Planned> plan_;
  std::vector<SeenBox> seen_;
  int unexpected_ = 0;
  QPointer<QWidget> current_;
  QTimer timer_;
};

}  // namespace qerith::test
