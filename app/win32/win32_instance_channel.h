#pragma once
// The Windows window's InstanceChannel, for the programs of one user in one session. The
// program that owns the mutex "Local\Qerith-<SID>" serves the named pipe
// "\\.\pipe\Qerith-<SID>-<session>" and becomes the window; both are owned by the user and
// open to the user alone, and the pipe is made as its first instance. A later program connects,
// checks that the pipe's owner is its user, hands its paths over (app/hand_over_message.h) and
// ends once the window has them in a job; the window checks the connecting program's user in
// turn. The window's side of the exchange is its HandOverBatch: the pipe only carries the bytes,
// on the window's thread (the system's thread pool only says when a pipe has something).
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/hand_over_batch.h"
#include "app/hand_over_sender.h"
#include "app/instance_channel.h"
#include "platform/win32/windows_api.h"
#include "text/text.h"

namespace qerith::win32 {

// The calling process's user as the system names it (its SID as text); empty when it cannot
// be had, and then the channel is not used at all.
std::wstring UserIdentity();
// The security of the channel's mutex and pipe in the system's notation: owned by `user` and
// open to `user` alone.
std::wstring ChannelSecurity(const std::wstring& user);
// The user who owns the kernel object `object` (SID as text); empty when it cannot be read.
std::wstring ObjectOwner(HANDLE object);
// The user of the program at the other end of `pipe`, from which the window has read (SID as
// text); empty when it cannot be had.
std::wstring PipeClientUser(HANDLE pipe);

class Win32InstanceChannel final : public InstanceChannel, private HandOverLink {
 public:
  static constexpr wchar_t kWindowClass[] = L"QerithInstanceChannel";

  // `name`: what names the mutex and the pipe (the user's identity; a test gives its own);
  // `user`: the user whose programs alone are trusted, at either end (this process's user);
  // `waitMs`: how long HandOver tries before this program becomes a window itself.
  explicit Win32InstanceChannel(std::wstring name = UserIdentity(), std::wstring user = UserIdentity(),
                                int waitMs = 10000);
  ~Win32InstanceChannel() override;  // on the thread that served
  Win32InstanceChannel(const Win32InstanceChannel&) = delete;
  Win32InstanceChannel& operator=(const Win32InstanceChannel&) = delete;

  // kNotTaken when no program of this user serves (this program then serves from now on), when
  // the user is unknown, or when the one that serves did not take the paths within waitMs;
  // then, unless the user is unknown, the paths are kept as the start of the first batch.
  HandOverOutcome HandOver(const std::vector<Text>& paths) override;
  // Serves, when no program does yet, and delivers on the calling thread, which handles its
  // messages; paths that HandOver kept come once those of programs started with this one had
  // the batch's time to arrive. An empty callback ends the serving: the programs that wait
  // become windows themselves.
  void Listen(PathsCallback onPaths) override;
  bool DeliversOwnPaths() const override { return Usable(); }
  std::size_t WaitingPaths() const override { return batch_.WaitingPaths(); }
  std::size_t HoldWaiting() override { return batch_.HoldWaiting(); }
  void DropWaiting() override { batch_.DropWaiting(); }
  void DeliverWaiting() override { batch_.DeliverWaiting(); }
  // Runs on the window's thread before a batch that holds paths of other programs is
  // delivered (the window comes back from the taskbar).
  void SetArrivalAction(std::function<void()> action) { arrived_ = std::move(action); }

  bool Serving() const { return listening_ != nullptr; }
  std::wstring PipeName() const;
  HWND Window() const { return window_; }

 private:
  struct Pipe;

  bool Usable() const { return !name_.empty() && !user_.empty(); }
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  // Connects to the pipe of the program that serves and hands the paths over.
  HandOverOutcome Send(const std::vector<Text>& paths, HandOverConnection::Clock::time_point giveUpAt);
  // Takes the mutex and makes the pipe's first instance; true when this program now serves.
  bool Serve();
  void StopServing();
  bool MakeWindow();
  // A new instance of the pipe that waits for a program; false when none could be made.
  bool WaitForProgram(bool first);
  void OnSignalled(HandOverPeer id);
  void OnConnected(bool connected);
  void OnRead(HandOverPeer id, DWORD size);
  void StartRead(HandOverPeer id);
  // The connection goes; `tell` says so to the batch.
  void Close(HandOverPeer id, bool tell);

  // HandOverLink.
  void Answer(HandOverPeer peer, char answer) override;
  void End(HandOverPeer peer) override;
  void WakeIn(int ms) override;
  void Arriving() override;

  std::wstring name_;
  std::wstring user_;
  int waitMs_;
  HANDLE mutex_ = nullptr;  // owned while this program serves
  HWND window_ = nullptr;   // message-only: the pipes' signals and the batch's timer
  std::unique_ptr<Pipe> listening_;
  std::map<HandOverPeer, std::unique_ptr<Pipe>> connected_;
  HandOverPeer lastId_ = 0;
  HandOverBatch batch_{*this};
  std::function<void()> arrived_;
};

}  // namespace qerith::win32
