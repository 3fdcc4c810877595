// A second X client for the tests: it finds a program's window, reads its title, closes it the
// way a window manager does, and drags files onto it with the XDND protocol, as a file manager
// does.
//
//   x11_tool find-pid PID         prints the id of PID's largest viewable window
//   x11_tool title WINDOW         prints the window's title (UTF-8)
//   x11_tool close WINDOW         asks the window to close (WM_DELETE_WINDOW)
//   x11_tool minimize WINDOW      asks the window manager to iconify it, as a minimize button does
//   x11_tool atoms WINDOW NAME    prints the atoms of a property, one name a line
//   x11_tool numbers WINDOW NAME  prints the 32-bit values of a property, one a line
//   x11_tool drag WINDOW PATH...  drags the files onto the middle of the window and drops them
//   x11_tool drag WINDOW -        the same with the paths read from standard input, each ended
//                                 by a zero byte (for names that are not UTF-8)
//
// Exit status 0 on success; 1 with a message on standard error otherwise.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Always returns 1, the tool's failure status, so a caller can report and leave with one `return
// Fail(...)`. The message goes to standard error, which leaves standard output to the results a
// script reads.
int Fail(const char* message) {
  std::fprintf(stderr, "x11_tool: %s\n", message);
  return 1;
}

// False means that an unknown name is created on the server, so looking up a property nobody has
// set still gives a usable atom; its absence shows later, when the property is read.
Atom Intern(Display* display, const char* name) { return XInternAtom(display, name, False); }

// Waits up to `milliseconds` for the next event; false when none came.
bool NextEvent(Display* display, XEvent& event, int milliseconds) {
  // The deadline is fixed once. poll may return early, for a signal or for bytes that complete no
  // event, and each round then waits only for what is left of the time.
  const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  // XPending flushes the requests still buffered and looks into Xlib's own queue. poll sees only
  // the socket, so polling first could sleep while an event already lies in that queue.
  while (XPending(display) == 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd descriptor{ConnectionNumber(display), POLLIN, 0};
    ::poll(&descriptor, 1, static_cast<int>(left));
  }
  XNextEvent(display, &event);
  return true;
}

// Reads one 32-bit item, whatever the property's type; `value` stays untouched when the result is
// false. It serves both _NET_WM_PID, a cardinal, and XdndAware, whose type is ATOM, which is why
// the type is left open.
bool CardinalProperty(Display* display, Window window, Atom property, unsigned long& value) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, property, 0, 1, False, AnyPropertyType, &type, &format, &count, &after,
                         &data) != Success ||
      data == nullptr) {
    return false;
  }
  const bool ok = count == 1 && format == 32;
  // Xlib hands out items of format 32 as longs, 8 bytes each on 64-bit Linux, so the data is read
  // as unsigned long and not as a 32-bit integer.
  if (ok) value = *reinterpret_cast<unsigned long*>(data);
  XFree(data);
  return ok;
}

// Appends every descendant depth first, a parent before its children; `window` itself is not
// added. The whole depth is needed because window managers usually put a program's window inside a
// frame of their own.
void Collect(Display* display, Window window, std::vector<Window>& all) {
  Window root, parent;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return;
  for (unsigned int n = 0; n < count; ++n) {
    all.push_back(children[n]);
    Collect(display, children[n], all);
  }
  if (children != nullptr) XFree(children);
}

int FindByPid(Display* display, unsigned long pid) {
  const Atom netWmPid = Intern(display, "_NET_WM_PID");
  std::vector<Window> all;
  Collect(display, DefaultRootWindow(display), all);
  // 0 is never a window's id, so it can stand for "none found".
  Window best = 0;
  long bestArea = -1;
  for (Window window : all) {
    unsigned long owner = 0;
    if (!CardinalProperty(display, window, netWmPid, owner) || owner != pid) continue;
    XWindowAttributes attributes;
    // IsViewable means that the window and all its ancestors are mapped, so hidden helper windows
    // of the process drop out.
    if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.map_state != IsViewable) continue;
    const long area = static_cast<long>(attributes.width) * attributes.height;
    // Starting from -1, the first candidate always wins; among equal areas the one found first
    // stays.
    if (area > bestArea) {
      best = window;
      bestArea = area;
    }
  }
  if (best == 0) return Fail("no viewable window of that process");
  std::printf("%lu\n", best);
  return 0;
}

int PrintTitle(Display* display, Window window) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  // The length counts 4-byte units, so at most 16384 bytes of the title are read.
  if (XGetWindowProperty(display, window, Intern(display, "_NET_WM_NAME"), 0, 4096, False,
                         Intern(display, "UTF8_STRING"), &type, &format, &count, &after, &data) != Success ||
      data == nullptr) {
    return Fail("the window has no title");
  }
  std::fwrite(data, 1, count, stdout);
  std::fputc('\n', stdout);
  XFree(data);
  return 0;
}

// Prints the 32-bit items of a property, as atom names or as numbers.
int PrintProperty(Display* display, Window window, const char* name, bool asAtoms) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  // Reads at most 1024 items. Formats 8 and 16 are refused because the loop below steps through
  // the data as longs, which is how Xlib stores format 32 only.
  if (XGetWindowProperty(display, window, Intern(display, name), 0, 1024, False, AnyPropertyType, &type, &format,
                         &count, &after, &data) != Success ||
      data == nullptr || format != 32) {
    if (data != nullptr) XFree(data);
    return Fail("no such property");
  }
  const auto* items = reinterpret_cast<const unsigned long*>(data);
  for (unsigned long n = 0; n < count; ++n) {
    if (asAtoms) {
      char* atomName = XGetAtomName(display, static_cast<Atom>(items[n]));
      std::printf("%s\n", atomName != nullptr ? atomName : "?");
      if (atomName != nullptr) XFree(atomName);
    } else {
      std::printf("%lu\n", items[n]);
    }
  }
  XFree(data);
  return 0;
}

// Asks rather than destroys: the program gets the same message as from a close button and may
// still put a question or stay open. Status 0 says that the request was sent, not that the window
// is gone.
int Close(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = Intern(display, "WM_PROTOCOLS");
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(Intern(display, "WM_DELETE_WINDOW"));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window.
  XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
  return 0;
}

// ICCCM 4.1.4: WM_CHANGE_STATE with IconicState, sent to the root window for its manager.
int Minimize(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = Intern(display, "WM_CHANGE_STATE");
  event.xclient.format = 32;
  event.xclient.data.l[0] = IconicState;
  // The manager is the client that selected SubstructureRedirect on the root, so this mask brings
  // the event to it, while the event's own window field names the window to iconify.
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XSync(display, False);
  return 0;
}

std::string FileUri(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string uri = "file://";
  // As unsigned char, a byte such as 0xE5 gives the indexes 14 and 5; a signed char would make the
  // index negative.
  for (unsigned char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                       c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += hex[c >> 4];
      uri += hex[c & 15];
    }
  }
  return uri;
}

// The five longs fill data.l[0] to data.l[4]; for the XDND messages the first is the source
// window, to which the target sends its answers. Flushing is enough here, since Drag then waits
// for those answers.
void SendClientMessage(Display* display, Window target, Atom type, long a, long b, long c, long d, long e) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = target;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  event.xclient.data.l[0] = a;
  event.xclient.data.l[1] = b;
  event.xclient.data.l[2] = c;
  event.xclient.data.l[3] = d;
  event.xclient.data.l[4] = e;
  XSendEvent(display, target, False, NoEventMask, &event);
  XFlush(display);
}

// The server's current time, read from the event that a property change brings.
Time ServerTime(Display* display, Window window) {
  const Atom stamp = Intern(display, "QERITH_TEST_TIME");
  unsigned char nothing = 0;
  // Replacing the property with zero bytes still raises a PropertyNotify. The caller must have
  // selected PropertyChangeMask on the window before, or the wait runs out and CurrentTime is
  // returned.
  XChangeProperty(display, window, stamp, XA_STRING, 8, PropModeReplace, &nothing, 0);
  XEvent event;
  while (NextEvent(display, event, 5000)) {
    if (event.type == PropertyNotify && event.xproperty.window == window) return event.xproperty.time;
  }
  return CurrentTime;
}

// Every request gets a SelectionNotify, a refusal too, since the requestor waits for one. The data
// is written to the requestor's property before the event is sent, because the event tells it to
// read there.
void AnswerSelectionRequest(Display* display, const XSelectionRequestEvent& request, Atom uriList,
                            const std::string& uris) {
  const Atom targets = Intern(display, "TARGETS");
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.requestor = request.requestor;
  reply.xselection.selection = request.selection;
  reply.xselection.target = request.target;
  reply.xselection.time = request.time;
  // Old clients may leave the property as None; ICCCM then has the owner use the target atom as
  // the property's name.
  const Atom property = request.property != None ? request.property : request.target;
  reply.xselection.property = property;
  if (request.target == uriList) {
    XChangeProperty(display, request.requestor, property, uriList, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(uris.data()), static_cast<int>(uris.size()));
  } else if (request.target == targets) {
    // Format 32 data is passed as an array of longs, and Atom is an unsigned long, so the array
    // fits as it is.
    const Atom offered[2] = {targets, uriList};
    XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(offered), 2);
  } else {
    reply.xselection.property = None;  // nothing else is offered
  }
  XSendEvent(display, request.requestor, False, NoEventMask, &reply);
  XFlush(display);
}

// Plays the source's side of XDND: own the selection, send enter and position, wait for the
// status, then drop and serve the data until the target reports that it has finished. `paths`
// should be absolute, as FileUri needs.
int Drag(Display* display, Window target, const std::vector<std::string>& paths) {
  const Atom aware = Intern(display, "XdndAware");
  const Atom enter = Intern(display, "XdndEnter");
  const Atom position = Intern(display, "XdndPosition");
  const Atom status = Intern(display, "XdndStatus");
  const Atom drop = Intern(display, "XdndDrop");
  const Atom finished = Intern(display, "XdndFinished");
  const Atom leave = Intern(display, "XdndLeave");
  const Atom selection = Intern(display, "XdndSelection");
  const Atom copy = Intern(display, "XdndActionCopy");
  const Atom uriList = Intern(display, "text/uri-list");

  unsigned long version = 0;
  if (!CardinalProperty(display, target, aware, version)) return Fail("the window does not take drops (no XdndAware)");
  // XdndAware holds the highest version the target speaks; the drag uses the lower of that and 5.
  if (version > 5) version = 5;

  std::string uris;
  for (const std::string& path : paths) uris += FileUri(path) + "\r\n";

  const Window root = DefaultRootWindow(display);
  // This window is never mapped; it exists to own the selection and to receive the target's
  // messages.
  const Window source = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
  // Must come before ServerTime, which waits for the property event selected here.
  XSelectInput(display, source, PropertyChangeMask);
  const Time time = ServerTime(display, source);
  XSetSelectionOwner(display, selection, source, time);
  // XSetSelectionOwner reports no refusal, so asking for the owner is how a failed claim is
  // noticed.
  if (XGetSelectionOwner(display, selection) != source) return Fail("cannot own the XdndSelection");

  XWindowAttributes attributes;
  XGetWindowAttributes(display, target, &attributes);
  int x = 0, y = 0;
  Window child;
  // XDND positions are in root coordinates, so the middle of the window is translated to the root.
  XTranslateCoordinates(display, target, root, attributes.width / 2, attributes.height / 2, &x, &y, &child);

  const long src = static_cast<long>(source);
  // The version sits in the top byte: 5 gives 0x05000000. The lowest bit stays clear, which says
  // that the types offered are all in the three last fields, here one and two empty.
  SendClientMessage(display, target, enter, src, static_cast<long>(version << 24), static_cast<long>(uriList), 0, 0);
  // x goes into the upper 16 bits and y into the lower: 300 and 200 give 19661000. The mask keeps
  // a negative y from overwriting x.
  SendClientMessage(display, target, position, src, 0, (static_cast<long>(x) << 16) | (y & 0xFFFF),
                    static_cast<long>(time), static_cast<long>(copy));

  XEvent event;
  bool accepted = false, answered = false;
  // The ten seconds start anew with each event. A target may ask for the data before it answers,
  // so selection requests are served here as well.
  while (!answered && NextEvent(display, event, 10000)) {
    if (event.type == ClientMessage && event.xclient.message_type == status) {
      answered = true;
      accepted = (event.xclient.data.l[1] & 1) != 0;
    } else if (event.type == SelectionRequest) {
      AnswerSelectionRequest(display, event.xselectionrequest, uriList, uris);
    }
  }
  if (!answered) return Fail("the window did not answer the drag");
  if (!accepted) {
    // Tells the target that the drag is over, so it can forget it; after an accepted position the
    // drop ends the drag instead.
    SendClientMessage(display, target, leave, src, 0, 0, 0, 0);
    return Fail("the window refused the drop");
  }

  SendClientMessage(display, target, drop, src, 0, static_cast<long>(time), 0, 0);
  // The window may keep the drop open while it shows a message; wait generously.
  while (NextEvent(display, event, 60000)) {
    // Targets commonly fetch the file list only now, after the drop, so requests must be answered
    // until XdndFinished arrives.
    if (event.type == SelectionRequest) {
      AnswerSelectionRequest(display, event.xselectionrequest, uriList, uris);
    } else if (event.type == ClientMessage && event.xclient.message_type == finished) {
      if ((event.xclient.data.l[1] & 1) == 0) return Fail("the window finished the drop without taking it");
      std::printf("dropped %zu\n", paths.size());
      return 0;
    }
  }
  return Fail("the window did not finish the drop");
}

// Base 0 takes both the decimal ids that find-pid prints and hexadecimal ones with 0x; text that
// is no number gives 0.
Window WindowArgument(const char* text) { return static_cast<Window>(std::strtoul(text, nullptr, 0)); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    return Fail("usage: x11_tool find-pid PID | title WINDOW | close WINDOW | minimize WINDOW | drag WINDOW PATH...");
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return Fail("cannot open the display");
  const std::string command = argv[1];
  int status;
  if (command == "find-pid") {
    status = FindByPid(display, std::strtoul(argv[2], nullptr, 10));
  } else if (command == "title") {
    status = PrintTitle(display, WindowArgument(argv[2]));
  } else if ((command == "atoms" || command == "numbers") && argc == 4) {
    status = PrintProperty(display, WindowArgument(argv[2]), argv[3], command == "atoms");
  } else if (command == "close") {
    status = Close(display, WindowArgument(argv[2]));
  } else if (command == "minimize") {
    status = Minimize(display, WindowArgument(argv[2]));
  } else if (command == "drag" && argc == 4 && std::string(argv[3]) == "-") {
    std::vector<std::string> paths;
    std::string path;
    // `c` is an int so that the byte 0xFF, possible in names that are not UTF-8, differs from EOF.
    for (int c; (c = std::getchar()) != EOF;) {
      // A path counts only once its zero byte has come: "a", zero, "b", zero gives two paths.
      if (c == 0) {
        paths.push_back(path);
        path.clear();
      } else {
        path += static_cast<char>(c);
      }
    }
    status = Drag(display, WindowArgument(argv[2]), paths);
  } else if (command == "drag" && argc >= 4) {
    status = Drag(display, WindowArgument(argv[2]), std::vector<std::string>(argv + 3, argv + argc));
  } else {
    status = Fail("unknown command");
  }
  // Closing the connection also destroys the drag's source window and gives up the selection, so
  // Drag must not return before the target has finished with the data.
  XCloseDisplay(display);
  return status;
}
