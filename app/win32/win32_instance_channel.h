#pragma once
// One window for many items: a program started with paths while another window of the same
// user runs in this session hands the paths to that window and ends. A named mutex tells that
// such a window runs or is starting; the paths go by WM_COPYDATA to a message-only window of
// the running program, found by its class and by a name that holds the user's identity, so that
// another user's program never takes them.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/instance_channel.h"
#include "text/text.h"
#include "platform/win32/windows_api.h"

namespace qerith::win32 {

// The data of one hand-over: the paths in the system's code page, each ending in a zero byte,
// tagged with kHandOverTag. Empty when there is no path or the paths are too long to send.
std::string PackHandedOverPaths(const std::vector<Text>& paths);
// The paths of a hand-over; nullopt when the tag, the size or the layout is not one that
// PackHandedOverPaths makes (no data, over kHandOverMaxBytes, no final zero, an empty path).
std::optional<std::vector<Text>> UnpackHandedOverPaths(ULONG_PTR tag, const void* data, DWORD size);

inline constexpr ULONG_PTR kHandOverTag = 0x51524831;  // "QRH1"
inline constexpr DWORD kHandOverMaxBytes = 1u << 20;
// What the running program answers to a hand-over it has taken.
inline constexpr LRESULT kHandOverTaken = 0x51524831;

// The calling process's user as the system names it (its SID as text); empty when it cannot
// be had, and then the channel is not used at all.
std::wstring UserIdentity();

class Win32InstanceChannel final : public InstanceChannel {
 public:
  static constexpr wchar_t kWindowClass[] = L"QerithInstanceChannel";
  // Paths handed over within this many milliseconds of each other come as one batch.
  static constexpr int kBatchMs = 300;

  // `identity`: what tells this user's programs from other users' (UserIdentity by default).
  // `waitMs`: how long HandOver waits for a program that is starting or busy to take the paths.
  explicit Win32InstanceChannel(std::wstring identity = UserIdentity(), int waitMs = 10000);
  ~Win32InstanceChannel() override;  // on the thread that listened: its window goes, then the mutex
  Win32InstanceChannel(const Win32InstanceChannel&) = delete;
  Win32InstanceChannel& operator=(const Win32InstanceChannel&) = delete;

  // True when a listening program of this user took the paths. False when none runs (this
  // program is then the one, and holds the mutex from now on), when the identity is unknown,
  // or when the one that runs did not take them within waitMs; then, unless the identity is
  // unknown, the paths are kept as the start of the first batch.
  bool HandOver(const std::vector<Text>& paths) override;
  // Takes the mutex (or joins it) and makes the receiving window on the calling thread; paths
  // that HandOver kept are delivered once those of programs started with this one had the
  // batch's time to arrive. An empty callback ends the listening: the window goes, with paths
  // not yet delivered.
  void Listen(PathsCallback onPaths) override;
  bool DeliversOwnPaths() const override { return !identity_.empty(); }
  // Runs on the window's thread before a batch that holds paths of other programs is
  // delivered (the window comes back from the taskbar).
  void SetArrivalAction(std::function<void()> action) { arrived_ = std::move(action); }

  HWND Window() const { return window_; }

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  // Sends the paths to a listening program of this user; true when one took them.
  bool SendToRunningProgram(const std::vector<Text>& paths);
  LRESULT Receive(const COPYDATASTRUCT& copy);
  // The batch is delivered once kBatchMs passed without another hand-over.
  void WaitForMore();
  void DeliverBatch();
  // Opens or creates the mutex; true when it existed already.
  bool JoinMutex();

  std::wstring identity_;
  int waitMs_;
  HANDLE mutex_ = nullptr;
  HWND window_ = nullptr;
  PathsCallback onPaths_;
  std::function<void()> arrived_;
  std::vector<Text> batch_;  // taken, waiting for the batch's time to pass
  bool batchFromOthers_ = false;
};

}  // namespace qerith::win32
