#include "app/win32/win32_instance_channel.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "app/hand_over_sender.h"
#include "app/win32/window_owner.h"
#include "platform/win32/advapi32.h"
#include "platform/win32/kernel32.h"
#include "platform/win32/user32.h"

namespace qerith::win32 {
namespace {

namespace a32 = platform::win32::advapi32;
namespace k32 = platform::win32::kernel32;
namespace u32 = platform::win32::user32;

using Clock = HandOverConnection::Clock;

// Posted to the channel's window when a pipe's pending operation is done; wParam: the pipe.
constexpr UINT kSignalled = WM_APP + 1;
constexpr UINT_PTR kWakeTimer = 1;
constexpr DWORD kRetryMs = 50;
constexpr DWORD kBusyWaitMs = 1000;
// One answer is one byte into an empty pipe: written at once unless the pipe is broken.
constexpr DWORD kAnswerMs = 1000;
constexpr DWORD kPipeBuffer = 4096;

// "Local\\": the user's session.
std::wstring MutexName(const std::wstring& name) { return L"Local\\Qerith-" + name; }

HINSTANCE ProgramInstance() { return ::GetModuleHandleA(nullptr); }

DWORD MillisecondsUntil(Clock::time_point until) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
  return static_cast<DWORD>(std::clamp<decltype(left)>(left, 0, 60000));
}

std::wstring SidText(PSID sid) {
  wchar_t* text = nullptr;
  if (sid == nullptr || !a32::ConvertSidToStringSidW(sid, &text)) return {};
  std::wstring result = text;
  k32::LocalFree(text);
  return result;
}

std::wstring TokenUserText(HANDLE token) {
  DWORD size = 0;
  a32::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<unsigned char> buffer(size);
  if (!a32::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return {};
  return SidText(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
}

// A security descriptor made from its notation; no attributes at all when it could not be
// made, so that nothing is created with the system's default security instead.
class Security {
 public:
  explicit Security(const std::wstring& notation) {
    if (!a32::ConvertStringSecurityDescriptorToSecurityDescriptorW(notation.c_str(), SDDL_REVISION_1, &descriptor_,
                                                                   nullptr)) {
      descriptor_ = nullptr;
    }
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = descriptor_;
    attributes_.bInheritHandle = FALSE;
  }
  ~Security() {
    if (descriptor_ != nullptr) k32::LocalFree(descriptor_);
  }
  Security(const Security&) = delete;
  Security& operator=(const Security&) = delete;
  SECURITY_ATTRIBUTES* Attributes() { return descriptor_ != nullptr ? &attributes_ : nullptr; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

// The sending program's end of the pipe: waits with a time limit, before any window exists.
class PipeConnection final : public HandOverConnection {
 public:
  PipeConnection(HANDLE pipe, Clock::time_point giveUpAt)
      : pipe_(pipe), giveUpAt_(giveUpAt), event_(k32::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~PipeConnection() override {
    if (event_ != nullptr) k32::CloseHandle(event_);
  }
  PipeConnection(const PipeConnection&) = delete;
  PipeConnection& operator=(const PipeConnection&) = delete;

  bool Write(std::string_view bytes) override {
    OVERLAPPED operation{};
    operation.hEvent = event_;
    if (event_ == nullptr ||
        (!k32::WriteFile(pipe_, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &operation) &&
         k32::GetLastError() != ERROR_IO_PENDING)) {
      return false;
    }
    DWORD written = 0;
    return Finish(operation, giveUpAt_, written) && written == bytes.size();
  }

  std::optional<char> Read(std::optional<Clock::time_point> until) override {
    char byte = 0;
    OVERLAPPED operation{};
    operation.hEvent = event_;
    if (event_ == nullptr ||
        (!k32::ReadFile(pipe_, &byte, 1, nullptr, &operation) && k32::GetLastError() != ERROR_IO_PENDING)) {
      return std::nullopt;
    }
    DWORD read = 0;
    if (!Finish(operation, until, read) || read != 1) return std::nullopt;
    return byte;
  }

 private:
  // Waits for the operation until `until` (without one, as long as it takes); one that is not
  // done by then is cancelled.
  bool Finish(OVERLAPPED& operation, std::optional<Clock::time_point> until, DWORD& done) {
    const DWORD wait = until ? MillisecondsUntil(*until) : INFINITE;
    if (k32::WaitForSingleObject(event_, wait) != WAIT_OBJECT_0) {
      k32::CancelIoEx(pipe_, &operation);
      k32::GetOverlappedResult(pipe_, &operation, &done, TRUE);
      return false;
    }
    return k32::GetOverlappedResult(pipe_, &operation, &done, FALSE) != 0;
  }

  HANDLE pipe_;
  Clock::time_point giveUpAt_;
  HANDLE event_;
};

}  // namespace

// One instance of the pipe: waiting for a program, or connected to one. Its pending operation
// (the connect, or a read) signals an event; the thread pool waits for it and posts kSignalled.
struct Win32InstanceChannel::Pipe {
  static constexpr DWORD kReadPiece = 4096;
  struct Signal {
    HWND window = nullptr;
    HandOverPeer id = 0;
  };

  Pipe() = default;
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    StopWaiting();
    if (pending) {
      DWORD done = 0;
      k32::CancelIoEx(handle, &operation);
      k32::GetOverlappedResult(handle, &operation, &done, TRUE);
    }
    if (handle != INVALID_HANDLE_VALUE) k32::CloseHandle(handle);
    if (operation.hEvent != nullptr) k32::CloseHandle(operation.hEvent);
  }

  static void CALLBACK Signalled(PVOID context, BOOLEAN timedOut) {
    (void)timedOut;
    const auto* signal = static_cast<const Signal*>(context);
    u32::PostMessageW(signal->window, kSignalled, static_cast<WPARAM>(signal->id), 0);
  }
  bool WaitForOperation() {
    return k32::RegisterWaitForSingleObject(&wait, operation.hEvent, &Pipe::Signalled, &signal, INFINITE,
                                            WT_EXECUTEONLYONCE | WT_EXECUTEINWAITTHREAD) != 0;
  }
  // Returns once the thread pool has let go of `signal`.
  void StopWaiting() {
    if (wait != nullptr) k32::UnregisterWaitEx(wait, INVALID_HANDLE_VALUE);
    wait = nullptr;
  }

  HANDLE handle = INVALID_HANDLE_VALUE;
  OVERLAPPED operation{};
  HANDLE wait = nullptr;
  bool pending = false;
  bool checked = false;  // the program's user has been found to be ours
  Signal signal;
  char buffer[kReadPiece] = {};
};

std::wstring UserIdentity() {
  HANDLE token = nullptr;
  if (!a32::OpenProcessToken(k32::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  std::wstring identity = TokenUserText(token);
  k32::CloseHandle(token);
  return identity;
}

std::wstring ChannelSecurity(const std::wstring& user) { return L"O:" + user + L"D:P(A;;GA;;;" + user + L")"; }

std::wstring ObjectOwner(HANDLE object) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (a32::GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                           &descriptor) != ERROR_SUCCESS) {
    return {};
  }
  std::wstring text = SidText(owner);
  k32::LocalFree(descriptor);
  return text;
}

std::wstring PipeClientUser(HANDLE pipe) {
  // The program opened the pipe for identification only: its user can be read, not used.
  if (!a32::ImpersonateNamedPipeClient(pipe)) return {};
  HANDLE token = nullptr;
  const BOOL opened = a32::OpenThreadToken(k32::GetCurrentThread(), TOKEN_QUERY, TRUE, &token);
  // Back to this program's own user before anything else; a thread that cannot go back must
  // not run on.
  if (!a32::RevertToSelf()) std::abort();
  if (!opened) return {};
  std::wstring user = TokenUserText(token);
  k32::CloseHandle(token);
  return user;
}

Win32InstanceChannel::Win32InstanceChannel(std::wstring name, std::wstring user, int waitMs)
    : name_(std::move(name)), user_(std::move(user)), waitMs_(waitMs) {}

Win32InstanceChannel::~Win32InstanceChannel() {
  batch_.Listen(nullptr);
  StopServing();
}

std::wstring Win32InstanceChannel::PipeName() const {
  // The session's own: the same user logged on twice has a window in each session.
  DWORD session = 0;
  if (!k32::ProcessIdToSessionId(k32::GetCurrentProcessId(), &session)) session = 0;
  return L"\\\\.\\pipe\\Qerith-" + name_ + L"-" + std::to_wstring(session);
}

HandOverOutcome Win32InstanceChannel::HandOver(const std::vector<Text>& paths) {
  if (!Usable() || paths.empty()) return HandOverOutcome::kNotTaken;
  // Programs started together by one action race here: the first to take the mutex serves, the
  // others wait a moment for its pipe and hand their paths to it. A window that does not take
  // them in time (stopped, or stuck) is given up, and drops them when it wakes.
  const Clock::time_point giveUpAt = Clock::now() + std::chrono::milliseconds(waitMs_);
  while (Clock::now() < giveUpAt) {
    const HandOverOutcome sent = Send(paths, giveUpAt);
    if (sent != HandOverOutcome::kNotTaken) return sent;
    if (Serve()) break;
    k32::Sleep(kRetryMs);
  }
  // This program is the window: its paths lead the first batch, which the programs started
  // with it (one action of the Explorer on several items) join.
  batch_.KeepOwn(paths);
  return HandOverOutcome::kNotTaken;
}

HandOverOutcome Win32InstanceChannel::Send(const std::vector<Text>& paths, Clock::time_point giveUpAt) {
  const std::wstring pipeName = PipeName();
  // For identification only: the window may read who this program's user is, not act as it.
  HANDLE pipe = k32::CreateFileW(pipeName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) {
    // Every instance is busy with another program: wait a moment for one.
    if (k32::GetLastError() == ERROR_PIPE_BUSY) {
      k32::WaitNamedPipeW(pipeName.c_str(), std::clamp<DWORD>(MillisecondsUntil(giveUpAt), 1, kBusyWaitMs));
    }
    return HandOverOutcome::kNotTaken;
  }
  HandOverOutcome outcome = HandOverOutcome::kNotTaken;
  // Only a pipe that the user owns was made by a program of the user's: another user's program
  // that took the name first is never told the paths.
  if (ObjectOwner(pipe) == user_) {
    // The window that takes them may come to the front.
    ULONG server = 0;
    if (k32::GetNamedPipeServerProcessId(pipe, &server) && server != 0) u32::AllowSetForegroundWindow(server);
    PipeConnection connection(pipe, giveUpAt);
    outcome = SendHandOver(connection, paths, giveUpAt);
  }
  // Closed here: a window that offers later finds this program gone.
  k32::CloseHandle(pipe);
  return outcome;
}

bool Win32InstanceChannel::Serve() {
  if (Serving()) return true;
  Security security(ChannelSecurity(user_));
  if (security.Attributes() == nullptr) return false;
  HANDLE mutex = k32::CreateMutexW(security.Attributes(), FALSE, MutexName(name_).c_str());
  if (mutex == nullptr) return false;
  // Owned by the program that serves, as long as it does; one that died left it abandoned.
  const DWORD taken = k32::WaitForSingleObject(mutex, 0);
  if (taken != WAIT_OBJECT_0 && taken != WAIT_ABANDONED) {
    k32::CloseHandle(mutex);
    return false;
  }
  mutex_ = mutex;
  // The first instance: a pipe of that name that someone else made is not joined.
  if (!MakeWindow() || !WaitForProgram(true)) {
    StopServing();
    return false;
  }
  return true;
}

void Win32InstanceChannel::StopServing() {
  listening_.reset();
  connected_.clear();
  if (window_ != nullptr) u32::DestroyWindow(window_);
  if (mutex_ != nullptr) {
    k32::ReleaseMutex(mutex_);
    k32::CloseHandle(mutex_);
    mutex_ = nullptr;
  }
}

bool Win32InstanceChannel::MakeWindow() {
  if (window_ != nullptr) return true;
  static const ATOM windowClass = [] {
    WNDCLASSEXW description{};
    description.cbSize = sizeof description;
    description.lpfnWndProc = Procedure;
    description.hInstance = ProgramInstance();
    description.lpszClassName = kWindowClass;
    return u32::RegisterClassExW(&description);
  }();
  // A message-only window: never shown, found by no one.
  if (windowClass != 0) {
    u32::CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, ProgramInstance(), this);
  }
  return window_ != nullptr;
}

bool Win32InstanceChannel::WaitForProgram(bool first) {
  Security security(ChannelSecurity(user_));
  if (security.Attributes() == nullptr || window_ == nullptr) return false;
  auto pipe = std::make_unique<Pipe>();
  pipe->operation.hEvent = k32::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (pipe->operation.hEvent == nullptr) return false;
  const DWORD access = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
  pipe->handle = k32::CreateNamedPipeW(PipeName().c_str(), access,
                                       PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                       PIPE_UNLIMITED_INSTANCES, kPipeBuffer, kPipeBuffer, 0, security.Attributes());
  if (pipe->handle == INVALID_HANDLE_VALUE) return false;
  pipe->signal = Pipe::Signal{window_, ++lastId_};
  // Overlapped, the connect is pending until a program comes, unless one came between the
  // making and the connect: then nothing is pending to wait for.
  const bool connected = k32::ConnectNamedPipe(pipe->handle, &pipe->operation) != 0;
  const DWORD error = connected ? ERROR_PIPE_CONNECTED : k32::GetLastError();
  if (error == ERROR_IO_PENDING) {
    pipe->pending = true;
    if (!pipe->WaitForOperation()) return false;
  } else if (error == ERROR_PIPE_CONNECTED) {
    u32::PostMessageW(window_, kSignalled, static_cast<WPARAM>(pipe->signal.id), 0);
  } else {
    return false;
  }
  listening_ = std::move(pipe);
  return true;
}

void Win32InstanceChannel::Listen(PathsCallback onPaths) {
  if (!onPaths) {
    // The window has gone: the programs that wait become windows themselves, and a later
    // program serves.
    batch_.Listen(nullptr);
    StopServing();
    arrived_ = nullptr;
    return;
  }
  if (Usable()) {
    // A program that gave up on a window that stopped answering is a window of its own, with
    // its own paths, though it cannot serve.
    if (!Serving()) Serve();
    MakeWindow();
  }
  batch_.Listen(std::move(onPaths));
}

LRESULT CALLBACK Win32InstanceChannel::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Win32InstanceChannel* self = WindowOwner(window, message, lParam, &Win32InstanceChannel::window_);
  if (self != nullptr) {
    switch (message) {
      case kSignalled:
        self->OnSignalled(static_cast<HandOverPeer>(wParam));
        return 0;
      case WM_TIMER:
        if (wParam == kWakeTimer) {
          u32::KillTimer(window, kWakeTimer);
          self->batch_.Tick();
          return 0;
        }
        break;
      case WM_NCDESTROY:
        u32::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        self->window_ = nullptr;
        break;
      default:
        break;
    }
  }
  return u32::DefWindowProcW(window, message, wParam, lParam);
}

void Win32InstanceChannel::OnSignalled(HandOverPeer id) {
  // A signal of a pipe that has gone since is nobody's.
  const bool listening = listening_ != nullptr && listening_->signal.id == id;
  Pipe* pipe = listening ? listening_.get() : nullptr;
  if (!listening) {
    const auto found = connected_.find(id);
    if (found == connected_.end()) return;
    pipe = found->second.get();
  }
  pipe->StopWaiting();
  DWORD size = 0;
  bool done = true;
  if (pipe->pending) {
    if (k32::GetOverlappedResult(pipe->handle, &pipe->operation, &size, FALSE)) {
      pipe->pending = false;
    } else if (k32::GetLastError() == ERROR_IO_INCOMPLETE) {
      if (pipe->WaitForOperation()) return;  // not done after all
      done = false;                          // still pending: closing the pipe cancels it
    } else {
      pipe->pending = false;
      done = false;
    }
  }
  if (listening) {
    OnConnected(done);
    return;
  }
  if (!done) {
    Close(id, true);  // the program's end has closed
    return;
  }
  OnRead(id, size);
}

void Win32InstanceChannel::OnConnected(bool connected) {
  std::unique_ptr<Pipe> pipe = std::move(listening_);
  // The next program finds an instance waiting for it.
  WaitForProgram(false);
  if (!connected) return;
  const HandOverPeer id = pipe->signal.id;
  connected_[id] = std::move(pipe);
  batch_.Opened(id);
  StartRead(id);
}

void Win32InstanceChannel::StartRead(HandOverPeer id) {
  const auto found = connected_.find(id);
  if (found == connected_.end()) return;
  Pipe& pipe = *found->second;
  if ((!k32::ReadFile(pipe.handle, pipe.buffer, Pipe::kReadPiece, nullptr, &pipe.operation) &&
       k32::GetLastError() != ERROR_IO_PENDING)) {
    Close(id, true);
    return;
  }
  pipe.pending = true;
  if (!pipe.WaitForOperation()) Close(id, true);
}

void Win32InstanceChannel::OnRead(HandOverPeer id, DWORD size) {
  Pipe& pipe = *connected_.at(id);
  if (!pipe.checked) {
    // The pipe is open to the user alone; the program's user is checked all the same (it can
    // be read once the program has written).
    if (PipeClientUser(pipe.handle) != user_) {
      Close(id, true);
      return;
    }
    pipe.checked = true;
  }
  // The batch may end the connection, and the pipe with its buffer, while it reads.
  char piece[Pipe::kReadPiece];
  std::copy_n(pipe.buffer, size, piece);
  batch_.Received(id, piece, size);
  StartRead(id);
}

void Win32InstanceChannel::Close(HandOverPeer id, bool tell) {
  if (connected_.erase(id) == 0) return;
  if (tell) batch_.Closed(id);
  // An instance that could not be made when the last program connected may be made now.
  if (listening_ == nullptr && mutex_ != nullptr) WaitForProgram(false);
}

void Win32InstanceChannel::Answer(HandOverPeer peer, char answer) {
  const auto found = connected_.find(peer);
  if (found == connected_.end()) return;
  HANDLE pipe = found->second->handle;
  OVERLAPPED operation{};
  operation.hEvent = k32::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (operation.hEvent == nullptr) return;
  // A program whose end has gone fails the write; its read then ends the connection.
  if (k32::WriteFile(pipe, &answer, 1, nullptr, &operation) || k32::GetLastError() == ERROR_IO_PENDING) {
    if (k32::WaitForSingleObject(operation.hEvent, kAnswerMs) != WAIT_OBJECT_0) k32::CancelIoEx(pipe, &operation);
    DWORD written = 0;
    k32::GetOverlappedResult(pipe, &operation, &written, TRUE);
  }
  k32::CloseHandle(operation.hEvent);
}

void Win32InstanceChannel::End(HandOverPeer peer) {
  // What was written stays for the program to read once the window's end is closed.
  Close(peer, false);
}

void Win32InstanceChannel::WakeIn(int ms) {
  if (window_ == nullptr) return;
  if (ms < 0) {
    u32::KillTimer(window_, kWakeTimer);
    return;
  }
  u32::SetTimer(window_, kWakeTimer, static_cast<UINT>(std::max(ms, 1)), nullptr);
}

void Win32InstanceChannel::Arriving() {
  if (arrived_) arrived_();
}

}  // namespace qerith::win32
