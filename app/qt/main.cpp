// qerith: the window that encrypts and decrypts the files and folders dropped on it.
#include <QApplication>
#include <memory>
#include <vector>

#include "app/desktop_program.h"
#include "app/qt/local_socket_channel.h"
#include "app/qt/qt_main_window.h"
#include "app/qt/qt_skin_kit.h"
#include "intake/file_manager_entries.h"
#include "platform/documents_folder.h"

namespace {

// The Qt window's toolkit: its drop receiver belongs to the window.
class QtToolkit final : public qerith::DesktopToolkit {
 public:
  // Windows that share the documents folder (and so the name log) share one window.
  QtToolkit() : channel_(qerith::platform::DocumentsFolder(), qerith::qt::UserRuntimeFolder()) {}
  std::unique_ptr<qerith::DesktopWindow> MakeWindow() override {
    auto window = std::make_unique<qerith::qt::QtMainWindow>();
    QObject::connect(&channel_, &qerith::qt::LocalSocketChannel::Arrived, window.get(),
                     &qerith::qt::QtMainWindow::BringBack);
    return window;
  }
  qerith::SkinKit& Kit() override { return kit_; }
  qerith::ShellVerb& Verb() override { return verb_; }
  qerith::InstanceChannel& Channel() override { return channel_; }

 private:
  qerith::qt::LocalSocketChannel channel_;
  qerith::qt::QtSkinKit kit_;
  qerith::FileManagerEntries verb_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("qerith"));
  QGuiApplication::setDesktopFileName(QStringLiteral("qerith"));
  // The arguments after the program's name that Qt left (it takes its own options, such as
  // -platform, off the list).
  const std::vector<qerith::Text> arguments(argv + 1, argv + argc);
  QtToolkit toolkit;
  return qerith::RunDesktopProgram(toolkit, arguments);
}
