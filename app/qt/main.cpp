// qerith: the window that encrypts and decrypts the files and folders dropped on it.
#include <QApplication>
#include <memory>
#include <vector>

#include "app/main_window_handlers.h"
#include "app/qt/qt_main_window.h"
#include "app/qt/qt_skin_kit.h"
#include "app/startup.h"
#include "engine/job.h"
#include "intake/command_line.h"
#include "intake/qt/drop_receiver.h"
#include "platform/paths.h"
#include "platform/shell_verb.h"

namespace {

// The command line's request, as the arguments after the program's name that Qt left (it
// takes its own options, such as -platform, off the list). A relative path is taken from the
// folder the program was started in, before the program's own folder becomes the current one.
std::vector<qerith::Text> CommandLineRequest(int argc, char** argv) {
  std::vector<qerith::Text> arguments(argv + 1, argv + argc);
  if (arguments.empty()) return arguments;
  const qerith::Text path = qerith::CommandLinePath(arguments);
  return {path.empty() ? path : qerith::platform::AbsolutePath(path)};
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qerith;
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("qerith"));
  QGuiApplication::setDesktopFileName(QStringLiteral("qerith"));
  const std::vector<Text> request = CommandLineRequest(argc, argv);

  EnterProgramFolder();
  qt::MainDropReceiver = new qt::DropReceiver;
  StartUp();

  qt::QtSkinKit skinKit;
  std::unique_ptr<platform::ShellVerb> shellVerb = platform::CreateShellVerb();
  int status = 0;
  {
    qt::QtMainWindow window(*qt::MainDropReceiver);
    JobDispatcher dispatcher(window);
    MainWindowHandlers handlers(window, skinKit, *shellVerb, dispatcher, request);
    window.AttachHandlers(&handlers);
    QObject::connect(&window, &qt::QtMainWindow::Closed, &application, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    handlers.OnMainWindowCreated();
    window.show();
    status = QApplication::exec();
    window.AttachHandlers(nullptr);
  }

  OnProgramEnd();
  qt::MainDropReceiver->Destroy();
  delete qt::MainDropReceiver;
  qt::MainDropReceiver = nullptr;
  return status;
}
