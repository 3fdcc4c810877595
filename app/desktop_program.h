#pragma once
// The one start and end of both desktop programs, whatever toolkit draws their window.
#include <memory>
#include <vector>

#include "app/main_window_view.h"
#include "text/text.h"

namespace qerith {

class InstanceChannel;
class MainWindowHandlers;
class ShellVerb;
class SkinKit;

// The main window as the start sequence drives it.
class DesktopWindow : public MainWindowView {
 public:
  // Makes the window from its form and runs handlers.OnMainWindowCreated() for it, then shows
  // it. False when the window could not be made.
  virtual bool Load(MainWindowHandlers& handlers) = 0;
  // Handles the window's events until it has closed and its closing has been handled; the
  // program's exit status.
  virtual int RunMessageLoop() = 0;
};

// What a toolkit gives the start sequence.
class DesktopToolkit {
 public:
  virtual ~DesktopToolkit() = default;
  // The program's drop receiver, made before the program starts and destroyed after it ended
  // (where the receiver belongs to the window instead, nothing).
  virtual void MakeDropReceiver() {}
  virtual void DestroyDropReceiver() {}
  virtual std::unique_ptr<DesktopWindow> MakeWindow() = 0;
  virtual SkinKit& Kit() = 0;
  // The program's entry in the desktop's context menus.
  virtual ShellVerb& Verb() = 0;
  // How a program started with paths finds the window of this user that runs already.
  virtual InstanceChannel& Channel() = 0;
};

// In this order: the command line's request is taken (relative paths against the folder the
// program was started in), the program's folder becomes the current one, the drop receiver is
// made, the program starts; when the request is a path, the shell verb's setting is on and a
// window of this user runs already, the path goes to that window and the program ends with 0
// once it is in a job there (1 when that window's user dropped it while closing the window;
// where the channel delivers this program's own path, it comes as a handed-over one).
// Otherwise the window loads and runs its creation handler, paths that later programs hand
// over are taken, its events are handled until it closes (the user is asked first while
// handed-over paths wait); then the program ends and the drop receiver goes. `arguments`: the
// command line after the program's name, already split. Returns the exit status.
int RunDesktopProgram(DesktopToolkit& toolkit, const std::vector<Text>& arguments);

}  // namespace qerith
