#include "app/desktop_program.h"

#include "app/main_window_handlers.h"
#include "app/program.h"
#include "engine/job.h"
#include "intake/command_line.h"

namespace qerith {

int RunDesktopProgram(DesktopToolkit& toolkit, const std::vector<Text>& arguments) {
  const std::vector<Text> request = CommandLineRequest(arguments);
  EnterProgramFolder();
  toolkit.MakeDropReceiver();
  int status = 1;
  {
    Program program;
    std::unique_ptr<DesktopWindow> window = toolkit.MakeWindow();
    JobDispatcher dispatcher(*window, program.Jobs());
    MainWindowHandlers handlers(program, *window, toolkit.Kit(), toolkit.Verb(), dispatcher, request);
    if (window->Load(handlers)) status = window->RunMessageLoop();
  }
  toolkit.DestroyDropReceiver();
  return status;
}

}  // namespace qerith
