// Qerith.exe: the window that encrypts and decrypts the files and folders dropped on it.
#include <memory>
#include <vector>

#include "app/desktop_program.h"
#include "app/program.h"
#include "app/win32/win32_instance_channel.h"
#include "app/win32/win32_main_window.h"
#include "app/win32/win32_skin_kit.h"
#include "intake/command_line.h"
#include "intake/win32/drop_receiver.h"
#include "intake/win32/registry_verb.h"
#include "platform/win32/kernel32.h"
#include "platform/win32/system_folder.h"

namespace {

using qerith::Text;

// The Windows window's toolkit. The program's drop receiver is made before the program starts
// and destroyed after it ended; the receiver's stub reaches it through `receiver_`. The channel
// to the user's running window lives as long as the program.
class Win32Toolkit final : public qerith::DesktopToolkit {
 public:
  Win32Toolkit()
      : kit_(qerith::win32::EmbeddedSkinKit(), qerith::ProgramFolder(), qerith::platform::win32::SystemFolderPath()) {}
  void MakeDropReceiver() override { receiver_ = qerith::win32::DropReceiver::Create(); }
  void DestroyDropReceiver() override {
    if (receiver_ == nullptr) return;
    receiver_->Destroy();
    delete receiver_;
    receiver_ = nullptr;
  }
  std::unique_ptr<qerith::DesktopWindow> MakeWindow() override {
    auto window = std::make_unique<qerith::win32::Win32MainWindow>(receiver_);
    // Paths handed over by another program bring a minimized window back. The channel stops
    // delivering before the window goes.
    channel_.SetArrivalAction([shown = window.get()] { shown->BringBack(); });
    return window;
  }
  qerith::SkinKit& Kit() override { return kit_; }
  qerith::ShellVerb& Verb() override { return verb_; }
  qerith::InstanceChannel& Channel() override { return channel_; }

 private:
  qerith::win32::DropReceiver* receiver_ = nullptr;  // MainDropReceiver
  qerith::win32::Win32SkinKit kit_;
  qerith::win32::RegistryShellVerb verb_;
  qerith::win32::Win32InstanceChannel channel_;
};

}  // namespace

int main() {
  // The command line split as the shell quotes it, after the program's own name.
  const char* line = qerith::platform::win32::kernel32::GetCommandLineA();
  const std::vector<Text> arguments = qerith::SplitCommandLine(line != nullptr ? Text(line) : Text());
  Win32Toolkit toolkit;
  return qerith::RunDesktopProgram(toolkit, arguments);
}
