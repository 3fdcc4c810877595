#include "app/desktop_program.h"

#include <utility>

#include "app/instance_channel.h"
#include "app/main_window_handlers.h"
#include "app/program.h"
#include "common/system_texts.h"
#include "engine/job.h"
#include "intake/command_line.h"
#include "platform/encoding.h"

namespace qerith {

int RunDesktopProgram(DesktopToolkit& toolkit, const std::vector<Text>& arguments) {
  const std::vector<Text> request = CommandLineRequest(arguments);
  EnterProgramFolder();
  toolkit.MakeDropReceiver();
  int status = 1;
  {
    Program program;
    // The command line counts only while the shell verb is on, here as in the window.
    const bool verbOn = program.ReadSetting(platform::SystemTextFromUtf8(texts::kKeyShellVerb)) ==
                        platform::SystemTextFromUtf8(texts::kTrue);
    const bool path = !request.empty() && !request.front().empty();
    InstanceChannel& channel = toolkit.Channel();
    const HandOverOutcome handedOver = path && verbOn ? channel.HandOver(request) : HandOverOutcome::kNotTaken;
    // Where the channel runs this program's own path with those that came with it, the command
    // line has nothing left for the window.
    const bool channelHasPath = path && verbOn && channel.DeliversOwnPaths();
    if (handedOver == HandOverOutcome::kTaken) {
      status = 0;
    } else if (handedOver == HandOverOutcome::kDropped) {
      status = 1;  // the other window's user dropped the path while closing it: nothing was converted
    } else {
      std::unique_ptr<DesktopWindow> window = toolkit.MakeWindow();
      JobDispatcher dispatcher(*window, program.Jobs());
      MainWindowHandlers handlers(program, *window, toolkit.Kit(), toolkit.Verb(), dispatcher,
                                  channelHasPath ? std::vector<Text>() : request);
      if (window->Load(handlers)) {
        handlers.ListenTo(channel);
        status = window->RunMessageLoop();
        handlers.StopListening();
      }
    }
  }
  toolkit.DestroyDropReceiver();
  return status;
}

}  // namespace qerith
