// Qerith.exe: the window that encrypts and decrypts the files and folders dropped on it.
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/main_window_handlers.h"
#include "app/startup.h"
#include "app/win32/win32_main_window.h"
#include "app/win32/win32_skin_kit.h"
#include "engine/job.h"
#include "intake/command_line.h"
#include "intake/win32/drop_receiver.h"
#include "platform/paths.h"
#include "platform/shell_verb.h"
#include "platform/win32/kernel32.h"
#include "platform/win32/system_folder.h"

namespace {

using qerith::Text;

// The request on the command line, split as the shell quotes it. A relative path is taken from
// the folder the program was started in, before the program's own folder becomes the current one.
std::vector<Text> CommandLineRequest() {
  const char* line = qerith::platform::win32::kernel32::GetCommandLineA();
  const std::vector<Text> arguments = qerith::SplitCommandLine(line != nullptr ? Text(line) : Text());
  if (arguments.empty()) return arguments;
  const Text path = qerith::CommandLinePath(arguments);
  return {path.empty() ? path : qerith::platform::AbsolutePath(path)};
}

// The end-of-program step: the program-wide values go, and so does the drop receiver.
void OnProgramEndStep() {
  using qerith::win32::MainDropReceiver;
  qerith::OnProgramEnd();
  if (MainDropReceiver != nullptr) {
    MainDropReceiver->Destroy();
    delete MainDropReceiver;
    MainDropReceiver = nullptr;
  }
}

}  // namespace

int main() {
  using namespace qerith;
  const std::vector<Text> request = CommandLineRequest();

  EnterProgramFolder();
  win32::MainDropReceiver = win32::DropReceiver::Create();
  std::atexit(OnProgramEndStep);
  StartUp();

  win32::Win32SkinKit skinKit(win32::EmbeddedSkinKit(), ProgramFolder(), platform::win32::SystemFolderPath());
  std::unique_ptr<platform::ShellVerb> shellVerb = platform::CreateShellVerb();
  {
    win32::Win32MainWindow window(win32::MainDropReceiver);
    JobDispatcher dispatcher(window);
    MainWindowHandlers handlers(window, skinKit, *shellVerb, dispatcher, request);
    if (!window.Load(handlers)) return 1;
    window.RunMessageLoop();
  }
  return 0;
}
