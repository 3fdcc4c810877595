// The Windows program's main window with the program's own handlers, under Wine: its form and
// what creation leaves of it, its menu, its keys and mouse, its message boxes, dialogs and
// timed notices, titles from a job's thread, whole jobs started by drops with their progress,
// "停止" and the report at their end, and the minimized window brought back.
#include "app/win32/win32_main_window.h"
// The Windows headers' name for WriteProfileStringA would rename the settings file's own.
#undef WriteProfileString

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_main_window.h"
#include "support/temp_home.h"
#include "app/main_window_handlers.h"
#include "app/skin_data.h"
#include "app/job_report.h"
#include "app/own_age_key.h"
#include "app/win32/main_window_form.h"
#include "app/win32/resource_ids.h"
#include "app/win32/win32_instance_channel.h"
#include "app/win32/wide_text.h"
#include "app/program.h"
#include "app/skin_format.h"
#include "common/system_texts.h"
#include "common/whole_file.h"
#include "engine/job.h"
#include "engine/name_store.h"
#include "gui_test_support.h"
#include <commctrl.h>
#include "intake/win32/drop_receiver.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/process.h"

namespace qerith::win32 {
namespace {

namespace fs = std::filesystem;
using test::Clock;
using test::OtherThread;
using test::WindowText;

// Bits of the extended style that the system keeps by itself: a topmost window stays topmost
// whatever SetWindowLong is given, and a window with a sizing border has the raised edge.
constexpr LONG kKeptBySystem = WS_EX_TOPMOST | WS_EX_WINDOWEDGE;

std::wstring Wide(Utf8View utf8) {
  const std::string_view bytes = Utf8Bytes(utf8);
  const int size = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), size);
  return wide;
}

// A skin kit that notes the window's extended style when it is attached: what the form made.
class StyleNotingKit final : public SkinKit {
 public:
  explicit StyleNotingKit(Win32MainWindow& window) : window_(window) {}
  void Apply(const Skin& skin) override {
    if (!applied) styleAtAttach = GetWindowLongW(window_.Window(), GWL_EXSTYLE);
    applied = skin;
  }
  LONG styleAtAttach = -1;
  std::optional<Skin> applied;

 private:
  Win32MainWindow& window_;
};

// What the main window is sent on this thread: its extended style after each change, and its
// titles, in order; and what its progress bar is sent: its positions and whether it was shown.
struct Observed {
  std::vector<LONG> extendedStyles;
  std::vector<std::wstring> titles;
  std::vector<int> barPositions;
  bool barShown = false;
};
Observed g_observed;
HHOOK g_observer = nullptr;
std::atomic<bool> g_moving{false};  // the system's move of the window has begun

LRESULT CALLBACK ObserveMainWindow(int code, WPARAM wParam, LPARAM lParam) {
  const auto* sent = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
  if (code == HC_ACTION && test::ClassOf(sent->hwnd) == Win32MainWindow::kClassName) {
    if (sent->message == WM_ENTERSIZEMOVE) g_moving = true;
    if (sent->message == WM_STYLECHANGED && sent->wParam == static_cast<WPARAM>(GWL_EXSTYLE)) {
      g_observed.extendedStyles.push_back(GetWindowLongW(sent->hwnd, GWL_EXSTYLE));
    }
    if (sent->message == WM_SETTEXT && sent->lParam != 0) {
      g_observed.titles.emplace_back(reinterpret_cast<const wchar_t*>(sent->lParam));
    }
  }
  if (code == HC_ACTION && test::ClassOf(sent->hwnd) == PROGRESS_CLASSW) {
    if (sent->message == PBM_SETPOS) g_observed.barPositions.push_back(static_cast<int>(sent->wParam));
    if (sent->message == WM_SHOWWINDOW && sent->wParam != 0) g_observed.barShown = true;
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

class MainWindowTest : public ::testing::Test {
 protected:
  MainWindowTest() {
    g_observed = {};
    g_moving = false;
    g_observer = SetWindowsHookExW(WH_CALLWNDPROCRET, ObserveMainWindow, nullptr, GetCurrentThreadId());
  }
  ~MainWindowTest() override {
    dispatcher_.StopAndWait();
    if (window_.Window() != nullptr) DestroyWindow(window_.Window());
    // Closing posts the end of the message loop; a later test's modal loop must not see it.
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
    UnhookWindowsHookEx(g_observer);
    holder_->Destroy();
    delete holder_;
  }

  void Load() { ASSERT_TRUE(window_.Load(handlers_)); }
  HWND Window() const { return window_.Window(); }
  DWORD Thread() const { return GetCurrentThreadId(); }

  test::TempHome home_;
  Program program_;
  DropReceiver* holder_ = DropReceiver::Create();
  Win32MainWindow window_{holder_};
  StyleNotingKit kit_{window_};
  test::FakeShellVerb verb_;
  JobDispatcher dispatcher_{window_, program_.Jobs()};
  MainWindowHandlers handlers_{program_, window_, kit_, verb_, dispatcher_, {}};
};

TEST_F(MainWindowTest, TheWindowAsItsFormMakesItAndCreationLeavesIt) {
  Load();
  HWND window = Window();
  EXPECT_EQ(WindowText(window), L"Qerith 0.3x");
  const LONG style = GetWindowLongW(window, GWL_STYLE);
  const LONG wanted = WS_THICKFRAME | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  EXPECT_EQ(style & wanted, wanted);
  EXPECT_EQ(style & WS_MAXIMIZEBOX, 0);
  EXPECT_NE(style & WS_VISIBLE, 0);
  EXPECT_EQ(GetMenu(window), nullptr);  // the menu bar shows no entry

  // The form's tool window, topmost; the opacity then leaves WS_EX_LAYERED alone, and the
  // drop registration adds the flag that lets files in.
  EXPECT_EQ(kit_.styleAtAttach & ~WS_EX_WINDOWEDGE, WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
  ASSERT_EQ(g_observed.extendedStyles.size(), 2u);
  EXPECT_EQ(g_observed.extendedStyles[0] & ~kKeptBySystem, WS_EX_LAYERED);
  EXPECT_EQ(g_observed.extendedStyles[1] & ~kKeptBySystem, WS_EX_LAYERED | WS_EX_ACCEPTFILES);
  EXPECT_NE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  COLORREF key = 1;
  BYTE alpha = 0;
  DWORD flags = 0;
  ASSERT_TRUE(GetLayeredWindowAttributes(window, &key, &alpha, &flags));
  EXPECT_EQ(alpha, 210);
  EXPECT_EQ(flags, static_cast<DWORD>(LWA_ALPHA));
  EXPECT_EQ(kit_.applied, ParseSkinBlock(SkinData(8).data(), SkinData(8).size()));

  // 380 x 220 outside, centred on the screen.
  RECT place{};
  GetWindowRect(window, &place);
  EXPECT_EQ(place.right - place.left, 380);
  EXPECT_EQ(place.bottom - place.top, 220);
  EXPECT_EQ(place.left, (GetSystemMetrics(SM_CXSCREEN) - 380) / 2);
  EXPECT_EQ(place.top, (GetSystemMetrics(SM_CYSCREEN) - 220) / 2);

  // The ticked check box "删除源文件" at 8, 8 in the group box, which lies at 0, 0 and is
  // larger than the window.
  HWND box = window_.CheckBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(WindowText(box), L"删除源文件");
  EXPECT_EQ(GetWindowLongW(box, GWL_STYLE) & BS_TYPEMASK, BS_AUTOCHECKBOX);
  EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_TRUE(window_.DeleteSourceChosen());
  HWND group = GetDlgItem(window, kGroupBoxId);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(GetWindowLongW(group, GWL_STYLE) & BS_TYPEMASK, BS_GROUPBOX);
  EXPECT_EQ(WindowText(group), L"");
  auto placeInClient = [window](HWND control) {
    RECT area{};
    GetWindowRect(control, &area);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&area), 2);
    return area;
  };
  const RECT boxPlace = placeInClient(box), groupPlace = placeInClient(group);
  EXPECT_EQ(groupPlace.left, 0);
  EXPECT_EQ(groupPlace.top, 0);
  EXPECT_EQ(groupPlace.right, 400);
  EXPECT_EQ(groupPlace.bottom, 250);
  EXPECT_EQ(boxPlace.left, 8);
  EXPECT_EQ(boxPlace.top, 8);
  EXPECT_EQ(boxPlace.right - boxPlace.left, 104);
  EXPECT_EQ(boxPlace.bottom - boxPlace.top, 24);
  // The progress bar below it, hidden while no job runs.
  HWND bar = window_.ProgressBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(test::ClassOf(bar), PROGRESS_CLASSW);
  EXPECT_FALSE(IsWindowVisible(bar));
  const RECT barPlace = placeInClient(bar);
  EXPECT_EQ(barPlace.left, 8);
  EXPECT_EQ(barPlace.top, 40);
  EXPECT_EQ(barPlace.right - barPlace.left, 340);
  EXPECT_EQ(barPlace.bottom - barPlace.top, 20);
  EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, FALSE, 0), 100);

  // The menu "设置": five items in order, none marked while the settings are missing; "停止"
  // only while a job runs.
  HMENU menu = window_.SettingsMenu();
  ASSERT_EQ(GetMenuItemCount(menu), 5);
  const std::wstring items[] = {L"清理日志", L"自设密码", L"右键关联", L"强加密", L"查看帮助"};
  for (int i = 0; i < 5; ++i) {
    wchar_t text[64] = {};
    GetMenuStringW(menu, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
    EXPECT_EQ(text, items[i]);
  }
  EXPECT_FALSE(window_.ShellVerbMarked());
  EXPECT_FALSE(window_.StrongModeMarked());
}

TEST_F(MainWindowTest, UntickingTheBoxReachesAJobsThread) {
  Load();
  SendMessageW(window_.CheckBox(), BM_CLICK, 0, 0);
  bool seen = true;
  std::thread job([&] { seen = window_.DeleteSourceChosen(); });
  job.join();
  EXPECT_FALSE(seen);
}

TEST_F(MainWindowTest, TitlesFromAJobsThreadNeverWaitForTheWindowsThread) {
  Load();
  // The window's thread waits for the job's thread without handling its messages, as closing
  // the window does while a job stops: the job must still get through.
  std::thread job([this] {
    for (int i = 1; i <= 200; ++i) window_.SetTitle(u8"当前进度: " + Utf8FromBytes(std::to_string(i)) + u8":200");
  });
  job.join();
  ASSERT_TRUE(test::PumpUntil([&] { return WindowText(Window()) == L"当前进度: 200:200"; }));
  ASSERT_EQ(g_observed.titles.size(), 200u);  // each one, in order
  EXPECT_EQ(g_observed.titles[0], L"当前进度: 1:200");
  EXPECT_EQ(g_observed.titles[199], L"当前进度: 200:200");
}

TEST_F(MainWindowTest, TheRightButtonOpensTheMenuAtTheMouseAndAnItemRunsItsHandler) {
  Load();
  window_.SetShellVerbMark(true);
  EXPECT_TRUE(window_.ShellVerbMarked());
  EXPECT_NE(GetMenuState(window_.SettingsMenu(), kMenuShellVerbId, MF_BYCOMMAND) & MF_CHECKED, 0u);

  RECT place{};
  GetWindowRect(Window(), &place);
  const POINT mouse{place.left + 150, place.top + 120};
  SetCursorPos(mouse.x, mouse.y);
  // Press the right button over the check box: the menu opens there too.
  POINT inBox = mouse;
  ScreenToClient(window_.CheckBox(), &inBox);
  PostMessageW(window_.CheckBox(), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(inBox.x, inBox.y));

  RECT menuPlace{};
  std::wstring helpCaption, helpText;
  std::atomic<bool> finished{false};
  const DWORD thread = Thread();
  OtherThread user([&] {
    struct Finish {
      std::atomic<bool>& flag;
      ~Finish() { flag = true; }
    } finish{finished};
    HWND menu = test::WaitForWindowOfThread(thread, L"#32768");
    if (menu == nullptr) return;
    GetWindowRect(menu, &menuPlace);
    // The fifth item, "查看帮助", chosen with the keyboard.
    for (int i = 0; i < 5; ++i) PostMessageW(Window(), WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(Window(), WM_KEYDOWN, VK_RETURN, 0);
    HWND box = test::WaitForWindowOfThread(thread, L"#32770");
    if (box == nullptr) return;
    helpCaption = WindowText(box);
    for (const auto& text : test::StaticTexts(box)) {
      if (!text.empty()) helpText = text;
    }
    SendMessageW(box, WM_COMMAND, IDOK, 0);
  });
  // The popup and the help's box run inside this thread's handling of the messages.
  ASSERT_TRUE(test::PumpUntil([&] { return finished.load(); }, 20000,
                              [this](const MSG& message) { return window_.PreTranslate(message); }));
  user.Join();
  EXPECT_EQ(menuPlace.left, mouse.x + Win32MainWindow::kMenuOffset);
  EXPECT_EQ(menuPlace.top, mouse.y + Win32MainWindow::kMenuOffset);
  EXPECT_EQ(helpCaption, L"软件帮助");
  EXPECT_EQ(helpText, Wide(HelpText(program_)));
}

TEST_F(MainWindowTest, EscClosesTheWindowAndTheClosingRegistersTheVerbWhileItIsOn) {
  Load();
  window_.SetShellVerbMark(true);
  PostMessageW(window_.CheckBox(), WM_KEYDOWN, VK_ESCAPE, 0);  // the focus may be on the box
  EXPECT_EQ(window_.RunMessageLoop(), 0);
  EXPECT_EQ(window_.Window(), nullptr);
  EXPECT_EQ(verb_.calls, std::vector<std::string>{"register " + platform::ExecutablePath()});
}

TEST_F(MainWindowTest, ALeftPressAnywhereMovesTheWindow) {
  Load();
  SetForegroundWindow(Window());
  RECT before{};
  GetWindowRect(Window(), &before);
  const POINT start{before.left + 250, before.top + 150};  // away from the check box
  SetCursorPos(start.x, start.y);
  test::PumpFor(100);
  auto send = [](DWORD flags, LONG dx, LONG dy) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = dx;
    input.mi.dy = dy;
    input.mi.dwFlags = flags;
    SendInput(1, &input, sizeof input);
  };
  // The press starts the system's move, which handles this thread's messages until the button
  // is released: the mouse is moved from another thread meanwhile.
  std::atomic<bool> released{false};
  OtherThread hand([&] {
    send(MOUSEEVENTF_LEFTDOWN, 0, 0);
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (!g_moving && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (int step = 0; step < 10; ++step) {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      send(MOUSEEVENTF_MOVE, 4, 3);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    send(MOUSEEVENTF_LEFTUP, 0, 0);
    released = true;
  });
  RECT after{};
  ASSERT_TRUE(test::PumpUntil(
      [&] {
        GetWindowRect(Window(), &after);
        return released.load() && after.left - before.left == 40;
      },
      10000));
  hand.Join();
  EXPECT_TRUE(g_moving.load());  // moved by the system's move, as by its caption
  EXPECT_EQ(after.left - before.left, 40);
  EXPECT_EQ(after.top - before.top, 30);
  EXPECT_EQ(after.right - after.left, 380);
}

// Runs `modal` on this thread while another thread finds the dialog it shows, lets `look` read
// it and closes it with `close`: a command, WM_CLOSE, or 0 to leave it alone.
template <typename Modal>
auto WithDialog(DWORD thread, HWND owner, Modal modal, std::function<void(HWND)> look, UINT close) {
  OtherThread user([&] {
    HWND box = test::WaitForWindowOfThread(thread, L"#32770");
    if (box == nullptr) return;
    EXPECT_EQ(GetWindow(box, GW_OWNER), owner);
    EXPECT_FALSE(IsWindowEnabled(owner));  // the owner takes no input meanwhile
    look(box);
    if (close == WM_CLOSE) {
      PostMessageW(box, WM_CLOSE, 0, 0);
    } else if (close != 0) {
      PostMessageW(box, WM_COMMAND, close, 0);
    }
  });
  return modal();
}

TEST_F(MainWindowTest, MessageBoxesAreOwnedByTheWindowAndAskOkOrCancel) {
  Load();
  std::wstring caption, text;
  auto look = [&](HWND box) {
    caption = WindowText(box);
    for (const auto& t : test::StaticTexts(box)) {
      if (!t.empty()) text = t;
    }
  };
  WithDialog(
      Thread(), Window(),
      [&] {
        window_.ShowMessage(texts::kNoticeTitle, texts::kShellVerbSetFailed);
        return 0;
      },
      look, IDOK);
  EXPECT_EQ(caption, L"提示");
  EXPECT_EQ(text, L"设置失败,请用管理员运行本程序");

  EXPECT_TRUE(WithDialog(
      Thread(), Window(), [&] { return window_.AskOkCancel(texts::kImportantTitle, texts::kClearLogQuestion); }, look,
      IDOK));
  EXPECT_EQ(caption, L"重要提醒");
  EXPECT_EQ(text, L"请确定您已恢复所有加密文件!是否继续清理");
  EXPECT_FALSE(WithDialog(
      Thread(), Window(), [&] { return window_.AskOkCancel(texts::kImportantTitle, texts::kClearLogQuestion); }, look,
      IDCANCEL));
  EXPECT_FALSE(WithDialog(
      Thread(), Window(), [&] { return window_.AskOkCancel(texts::kImportantTitle, texts::kClearLogQuestion); }, look,
      WM_CLOSE));
}

TEST_F(MainWindowTest, ATimedNoticeClosesByItselfWhenItsTimeIsUpAndNotBefore) {
  Load();
  std::wstring text;
  const auto start = Clock::now();
  const int result = WithDialog(
      Thread(), Window(), [&] { return window_.TimedNotice(texts::kClearLogDone, 0, texts::kNoticeTitle, 2500); },
      [&](HWND box) {
        for (const auto& t : test::StaticTexts(box)) {
          if (!t.empty()) text = t;
        }
      },
      0 /* left alone */);
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  EXPECT_EQ(result, kTimedNoticeTimedOut);
  EXPECT_GE(elapsed, 2500);
  EXPECT_LT(elapsed, 4500);
  EXPECT_EQ(text, L"清理完成!");
  EXPECT_TRUE(IsWindowEnabled(Window()));

  // Pressing OK earlier ends it at once, with 0.
  const auto early = Clock::now();
  EXPECT_EQ(
      WithDialog(
          Thread(), Window(), [&] { return window_.TimedNotice(texts::kPasswordSet, 0, texts::kNoticeTitle, 2500); },
          [](HWND) {}, IDOK),
      0);
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - early).count(), 2500);
}

TEST_F(MainWindowTest, ThePasswordDialogMasksWhatIsTypedAndConfirmsOrCancels) {
  Load();
  std::wstring caption, prompt, confirm, cancel;
  LRESULT mask = 0;
  auto type = [&](const std::wstring& entered) {
    return [&, entered](HWND dialog) {
      caption = WindowText(dialog);
      prompt = WindowText(GetDlgItem(dialog, 1001));
      confirm = WindowText(GetDlgItem(dialog, IDOK));
      cancel = WindowText(GetDlgItem(dialog, IDCANCEL));
      HWND field = GetDlgItem(dialog, 1002);
      mask = SendMessageW(field, EM_GETPASSWORDCHAR, 0, 0);
      EXPECT_EQ(WindowText(field), L"");  // starts empty
      SendMessageW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(entered.c_str()));
    };
  };
  auto ask = [&] {
    return window_.AskPassword(texts::kPasswordDialogTitle, texts::kPasswordPrompt, texts::kPasswordConfirmButton,
                               texts::kPasswordCancelButton);
  };
  EXPECT_EQ(WithDialog(Thread(), Window(), ask, type(L"ab 12"), IDOK), std::optional<Utf8>(u8"ab 12"));
  EXPECT_EQ(caption, L"密码设置");
  EXPECT_EQ(prompt, L"请输入多位数字作为您的密码");
  EXPECT_EQ(confirm, L"确认输入(&O)");
  EXPECT_EQ(cancel, L"取消(&C)");
  EXPECT_NE(mask, 0);

  EXPECT_EQ(WithDialog(Thread(), Window(), ask, type(L""), IDOK), std::optional<Utf8>(u8""));
  EXPECT_EQ(WithDialog(Thread(), Window(), ask, type(L"9"), IDCANCEL), std::nullopt);
  EXPECT_EQ(WithDialog(Thread(), Window(), ask, type(L"9"), WM_CLOSE), std::nullopt);
}

TEST_F(MainWindowTest, AFolderDroppedOnTheWindowIsConvertedWithTheTitlesOfAFolderJob) {
  Load();
  const fs::path folder = home_.Folder("dropped");
  ASSERT_TRUE(WriteWholeFile((folder / "one.txt").string(), TextToBytes("first")));
  ASSERT_TRUE(WriteWholeFile((folder / "two.txt").string(), TextToBytes("second")));

  PostMessageW(Window(), WM_DROPFILES, reinterpret_cast<WPARAM>(test::MakeDrop({folder.string()})), 0);
  const std::wstring done = Wide(texts::kTitleDone);
  ASSERT_TRUE(test::PumpUntil([&] { return !g_observed.titles.empty() && g_observed.titles.back() == done; }));
  // Started, then the files settled and the share done (as often as the job tells it, which
  // depends on its speed), then ended.
  const std::vector<std::wstring>& titles = g_observed.titles;
  ASSERT_GE(titles.size(), 3u);
  EXPECT_EQ(titles.front(), L"正在处理中..... ");
  EXPECT_EQ(titles[titles.size() - 2], L"当前进度: 2:2 100%");
  EXPECT_EQ(titles.back(), L"当前已经全部处理完毕 ");
  for (std::size_t i = 1; i + 1 < titles.size(); ++i) EXPECT_EQ(titles[i].rfind(L"当前进度: ", 0), 0u) << i;
  // Converted, and the sources deleted: the box is ticked.
  EXPECT_TRUE(fs::exists(folder / "one.txt.dlx"));
  EXPECT_TRUE(fs::exists(folder / "two.txt.dlx"));
  EXPECT_FALSE(fs::exists(folder / "one.txt"));
  EXPECT_FALSE(fs::exists(folder / "two.txt"));
}

// A window of the job's own thread, whose procedure runs the program's handlers as the main
// window's would: a drop, then the closing. The job handles its messages in its waits.
constexpr UINT kDropOnJobThread = WM_APP + 20;
constexpr UINT kCloseOnJobThread = WM_APP + 21;
MainWindowHandlers* g_jobThreadHandlers = nullptr;
std::string g_jobThreadRequest;

LRESULT CALLBACK JobThreadProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kDropOnJobThread) {
    g_jobThreadHandlers->OnDroppedPath(g_jobThreadRequest.c_str());
    return 0;
  }
  if (message == kCloseOnJobThread) {
    g_jobThreadHandlers->OnMainWindowDestroying();
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// The main window as a job's front end, with something more done on the job's thread with
// each title.
class HookedFrontEnd final : public JobFrontEnd {
 public:
  HookedFrontEnd(Win32MainWindow& window, std::function<void(const Utf8&)> onTitle)
      : window_(window), onTitle_(std::move(onTitle)) {}
  void SetTitle(const Utf8& title) override {
    window_.SetTitle(title);
    onTitle_(title);
  }
  bool DeleteSourceChosen() override { return window_.DeleteSourceChosen(); }
  void ShowBusyMessage() override { window_.ShowBusyMessage(); }

 private:
  Win32MainWindow& window_;
  std::function<void(const Utf8&)> onTitle_;
};

TEST_F(MainWindowTest, HandlersReachedOnTheJobsOwnThreadNeverWaitForTheJob) {
  // With the job's first title its thread gets a window of its own, with both messages queued.
  std::atomic<DWORD> jobThread{0};
  HookedFrontEnd frontEnd(window_, [&](const Utf8& title) {
    if (title != texts::kTitleWorking || jobThread != 0) return;
    static const ATOM kind = [] {
      WNDCLASSW description{};
      description.lpfnWndProc = JobThreadProcedure;
      description.hInstance = GetModuleHandleW(nullptr);
      description.lpszClassName = L"QerithJobThreadWindow";
      return RegisterClassW(&description);
    }();
    HWND own = CreateWindowExW(0, reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(kind)), L"", 0, 0, 0, 0, 0,
                               HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
    PostMessageW(own, kDropOnJobThread, 0, 0);
    PostMessageW(own, kCloseOnJobThread, 0, 0);
    jobThread = GetCurrentThreadId();
  });
  JobDispatcher dispatcher(frontEnd, program_.Jobs());
  MainWindowHandlers handlers(program_, window_, kit_, verb_, dispatcher, {});
  g_jobThreadHandlers = &handlers;
  ASSERT_TRUE(window_.Load(handlers));
  const fs::path folder = home_.Folder("waiting");
  for (const char* name : {"one.txt", "two.txt", "three.txt"}) {
    ASSERT_TRUE(WriteWholeFile((folder / name).string(), TextToBytes(name)));
  }
  const fs::path other = home_.Folder("other") / "four.txt";
  ASSERT_TRUE(WriteWholeFile(other.string(), TextToBytes("four")));
  g_jobThreadRequest = other.string();

  // The drop on the job's thread finds that job running: the busy message, shown from there and
  // owned by the main window. The closing there asks the job to stop without waiting for it.
  std::wstring caption, text;
  OtherThread user([&] {
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (jobThread == 0 && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    HWND box = test::WaitForWindowOfThread(jobThread, L"#32770");
    if (box == nullptr) return;
    EXPECT_EQ(GetWindow(box, GW_OWNER), Window());
    caption = WindowText(box);
    for (const auto& t : test::StaticTexts(box)) {
      if (!t.empty()) text = t;
    }
    PostMessageW(box, WM_COMMAND, IDOK, 0);
  });
  PostMessageW(Window(), WM_DROPFILES, reinterpret_cast<WPARAM>(test::MakeDrop({folder.string()})), 0);
  const std::wstring stopped = Wide(texts::kTitleStopped);
  ASSERT_TRUE(test::PumpUntil([&] { return !g_observed.titles.empty() && g_observed.titles.back() == stopped; }));
  user.Join();
  EXPECT_EQ(caption, Wide(texts::kNoticeTitle));
  EXPECT_EQ(text, Wide(texts::kBusyText));
  EXPECT_FALSE(fs::exists(other.string() + ".dlx"));
  for (const char* name : {"one.txt", "two.txt", "three.txt"}) {  // stopped before converting any
    EXPECT_TRUE(fs::exists(folder / name)) << name;
    EXPECT_FALSE(fs::exists(folder / (std::string(name) + ".dlx"))) << name;
  }

  // The window's own thread goes on as before: its closing waits for the job, and a new drop
  // is converted.
  handlers.OnMainWindowDestroying();
  EXPECT_FALSE(dispatcher.Busy());
  g_observed.titles.clear();
  PostMessageW(Window(), WM_DROPFILES, reinterpret_cast<WPARAM>(test::MakeDrop({other.string()})), 0);
  const std::wstring done = Wide(texts::kTitleDone);
  ASSERT_TRUE(test::PumpUntil([&] { return !g_observed.titles.empty() && g_observed.titles.back() == done; }));
  EXPECT_TRUE(fs::exists(other.string() + ".dlx"));
  DestroyWindow(Window());  // while its handlers are still there
  g_jobThreadHandlers = nullptr;
}

TEST_F(MainWindowTest, AJobEndingWhileTheWindowClosesIsWaitedForByTheClosing) {
  // The job's last title closes the window and keeps the job's thread a while longer, so that
  // the closing comes while the job ends, after it has cleared the busy flag.
  HookedFrontEnd frontEnd(window_, [this](const Utf8& title) {
    if (title != texts::kTitleDone) return;
    PostMessageW(Window(), WM_CLOSE, 0, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  });
  JobDispatcher dispatcher(frontEnd, program_.Jobs());
  MainWindowHandlers handlers(program_, window_, kit_, verb_, dispatcher, {});
  ASSERT_TRUE(window_.Load(handlers));
  window_.SetShellVerbMark(true);
  const fs::path file = home_.Folder("closing") / "a.txt";
  ASSERT_TRUE(WriteWholeFile(file.string(), TextToBytes("closing")));

  PostMessageW(Window(), WM_DROPFILES, reinterpret_cast<WPARAM>(test::MakeDrop({file.string()})), 0);
  EXPECT_EQ(window_.RunMessageLoop(), 0);  // until the window has gone
  EXPECT_EQ(window_.Window(), nullptr);
  EXPECT_FALSE(dispatcher.Busy());
  EXPECT_EQ(verb_.calls, std::vector<std::string>{"register " + platform::ExecutablePath()});  // the closing ran
  EXPECT_TRUE(fs::exists(file.string() + ".dlx"));
  EXPECT_FALSE(fs::exists(file));
}

// Closes every message box and dialog that the window's thread shows, with OK unless told
// otherwise, and notes what it showed and whether a drop was being handed to the window then.
class BoxWatcher {
 public:
  struct Seen {
    std::wstring caption, text;
    HWND owner;
    DWORD thread;
    bool duringDrop;
  };
  explicit BoxWatcher(DWORD thread) : watcher_([this, thread] { Watch(thread); }) {}
  ~BoxWatcher() { stop_ = true; }
  std::vector<Seen> Boxes() {
    std::lock_guard<std::mutex> guard(lock_);
    return seen_;
  }
  // The answer to the next box: `typed` goes into a password dialog's field, then `command`.
  void Then(std::wstring typed, UINT command = IDOK) {
    std::lock_guard<std::mutex> guard(lock_);
    plan_.push_back({std::move(typed), command});
  }
  std::atomic<bool> dropBeingSent{false};

 private:
  void Watch(DWORD thread) {
    while (!stop_) {
      HWND box = test::WaitForWindowOfThread(thread, L"#32770", 100);
      if (box == nullptr) continue;
      Seen seen{
          WindowText(box), {}, GetWindow(box, GW_OWNER), GetWindowThreadProcessId(box, nullptr), dropBeingSent.load()};
      for (const auto& t : test::StaticTexts(box)) {
        if (!t.empty()) seen.text = t;
      }
      Planned answer{L"", IDOK};
      {
        std::lock_guard<std::mutex> guard(lock_);
        seen_.push_back(seen);
        if (!plan_.empty()) {
          answer = plan_.front();
          plan_.erase(plan_.begin());
        }
      }
      if (HWND field = GetDlgItem(box, IDC_PASSWORD_FIELD)) {
        SendMessageW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(answer.typed.c_str()));
      }
      PostMessageW(box, WM_COMMAND, answer.command, 0);
      while (IsWindow(box) && !stop_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  struct Planned {
    std::wstring typed;
    UINT command;
  };
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<Seen> seen_;
  std::vector<Planned> plan_;
  OtherThread watcher_;  // last: it ends before the rest goes
};

// A file of `mebibytes` MiB whose every MiB holds its own byte value.
void WriteLargeFile(const fs::path& path, int mebibytes) {
  std::ofstream out(path, std::ios::binary);
  std::string block(1 << 20, '\0');
  for (int i = 0; i < mebibytes; ++i) {
    std::fill(block.begin(), block.end(), static_cast<char>(i * 7 + 1));
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
}

bool HoldsLargeFile(const fs::path& path, int mebibytes) {
  std::ifstream in(path, std::ios::binary);
  std::string block(1 << 20, '\0');
  for (int i = 0; i < mebibytes; ++i) {
    if (!in.read(block.data(), static_cast<std::streamsize>(block.size()))) return false;
    if (block.find_first_not_of(static_cast<char>(i * 7 + 1)) != std::string::npos) return false;
  }
  return in.peek() == std::ifstream::traits_type::eof();
}

// Big enough that a job on it runs for a few seconds under Wine (256 MiB took 2.5 seconds on a
// busy machine of two cores), so that it is still under way when the test stops it.
constexpr int kLargeFileMiB = 512;

bool StopOffered(HMENU menu) { return GetMenuState(menu, kMenuStopId, MF_BYCOMMAND) != static_cast<UINT>(-1); }

TEST_F(MainWindowTest, ThreeFilesDroppedAtOnceAreOneJobThatConvertsAllThree) {
  Load();
  BoxWatcher boxes(Thread());
  const fs::path folder = home_.Folder("three");
  std::vector<std::string> paths;
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
    ASSERT_TRUE(WriteWholeFile((folder / name).string(), TextToBytes(name)));
    paths.push_back((folder / name).string());
  }
  PostMessageW(Window(), WM_DROPFILES, reinterpret_cast<WPARAM>(test::MakeDrop(paths)), 0);
  const std::wstring done = Wide(texts::kTitleDone);
  ASSERT_TRUE(test::PumpUntil([&] { return !g_observed.titles.empty() && g_observed.titles.back() == done; }));
  test::PumpFor(300);
  for (const std::string& path : paths) {
    EXPECT_TRUE(fs::exists(path + ".dlx")) << path;
    EXPECT_FALSE(fs::exists(path)) << path;
  }
  // One job: one start, one end, its progress counting the three; no busy message.
  EXPECT_EQ(std::count(g_observed.titles.begin(), g_observed.titles.end(), Wide(texts::kTitleWorking)), 1);
  EXPECT_EQ(std::count(g_observed.titles.begin(), g_observed.titles.end(), done), 1);
  EXPECT_NE(std::find(g_observed.titles.begin(), g_observed.titles.end(), L"当前进度: 3:3 100%"),
            g_observed.titles.end());
  EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(MainWindowTest, TheProgressBarShowsTheShareDoneReachesAHundredAndHidesAtTheEnd) {
  Load();
  const fs::path file = home_.Folder("progress") / "big.bin";
  WriteLargeFile(file, 64);
  PostMessageW(Window(), WM_DROPFILES, reinterpret_cast<WPARAM>(test::MakeDrop({file.string()})), 0);
  const std::wstring done = Wide(texts::kTitleDone);
  ASSERT_TRUE(test::PumpUntil([&] { return !g_observed.titles.empty() && g_observed.titles.back() == done; }, 60000));
  test::PumpFor(300);
  EXPECT_TRUE(fs::exists(file.string() + ".dlx"));
  EXPECT_TRUE(g_observed.barShown);
  EXPECT_FALSE(IsWindowVisible(window_.ProgressBar()));
  EXPECT_FALSE(StopOffered(window_.SettingsMenu()));
  // The positions while it showed: never back, up to 100; then 0 as it was hidden.
  std::vector<int> positions = g_observed.barPositions;
  ASSERT_GE(positions.size(), 2u);
  EXPECT_EQ(positions.back(), 0);
  positions.pop_back();
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
  EXPECT_EQ(positions.back(), 100);
  // The title showed the share too, the last time at 100.
  const std::wstring full = Wide(texts::kTitleWorking) + L"100%";
  EXPECT_NE(std::find(g_observed.titles.begin(), g_observed.titles.end(), full), g_observed.titles.end());
}

TEST_F(MainWindowTest, StopEndsALargeJobCleanlyAndTheWindowStays) {
  Load();
  BoxWatcher boxes(Thread());
  const fs::path folder = home_.Folder("stopped");
  const fs::path file = folder / "large.bin";
  WriteLargeFile(file, kLargeFileMiB);
  EXPECT_FALSE(StopOffered(window_.SettingsMenu()));
  // The log as earlier jobs of the test program left it (on Windows every test shares it).
  NameStore store(program_.LogFilePath());
  const Text logBefore = store.LogAsItStands();

  PostMessageW(Window(), WM_DROPFILES, reinterpret_cast<WPARAM>(test::MakeDrop({file.string()})), 0);
  // Under way: the bar shows and the menu offers "停止", as its last item.
  ASSERT_TRUE(test::PumpUntil(
      [&] { return StopOffered(window_.SettingsMenu()) && IsWindowVisible(window_.ProgressBar()); }, 20000));
  HMENU menu = window_.SettingsMenu();
  ASSERT_EQ(GetMenuItemCount(menu), 6);
  wchar_t text[64] = {};
  GetMenuStringW(menu, 5, text, 64, MF_BYPOSITION);
  EXPECT_EQ(std::wstring(text), L"停止");
  ASSERT_TRUE(dispatcher_.Busy()) << "the job ended before it could be stopped: make the file larger";

  const auto asked = Clock::now();
  PostMessageW(Window(), WM_COMMAND, MAKEWPARAM(kMenuStopId, 0), 0);
  ASSERT_TRUE(test::PumpUntil([&] { return !dispatcher_.Busy(); }, 20000));
  EXPECT_LT(Clock::now() - asked, std::chrono::seconds(5));
  test::PumpFor(300);

  // The window stays, without the bar and without "停止", and its title says the job stopped.
  ASSERT_NE(Window(), nullptr);
  EXPECT_TRUE(IsWindowVisible(Window()));
  EXPECT_EQ(WindowText(Window()), Wide(texts::kTitleStopped));
  EXPECT_FALSE(IsWindowVisible(window_.ProgressBar()));
  EXPECT_FALSE(StopOffered(window_.SettingsMenu()));
  EXPECT_EQ(GetMenuItemCount(window_.SettingsMenu()), 5);
  // Nothing lost, nothing left: the source whole, no output, no work file, no record.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"large.bin"});
  EXPECT_TRUE(HoldsLargeFile(file, kLargeFileMiB));
  EXPECT_EQ(store.LogAsItStands(), logBefore);
  EXPECT_FALSE(fs::exists(store.JournalPath()));
  EXPECT_TRUE(boxes.Boxes().empty());  // a stopped file is no failure to report

  // The window goes on: the next drop is converted.
  const fs::path small = folder / "small.txt";
  ASSERT_TRUE(WriteWholeFile(small.string(), TextToBytes("small")));
  g_observed.titles.clear();
  PostMessageW(Window(), WM_DROPFILES, reinterpret_cast<WPARAM>(test::MakeDrop({small.string()})), 0);
  const std::wstring done = Wide(texts::kTitleDone);
  ASSERT_TRUE(test::PumpUntil([&] { return !g_observed.titles.empty() && g_observed.titles.back() == done; }));
  EXPECT_TRUE(fs::exists(small.string() + ".dlx"));
}

TEST_F(MainWindowTest, ADropWhileAJobRunsGetsTheBusyMessageOnceTheDropHasReturned) {
  Load();
  BoxWatcher boxes(Thread());
  const fs::path folder = home_.Folder("busy");
  const fs::path file = folder / "large.bin";
  WriteLargeFile(file, kLargeFileMiB);
  const fs::path other = folder / "other.txt";
  ASSERT_TRUE(WriteWholeFile(other.string(), TextToBytes("other")));
  NameStore store(program_.LogFilePath());
  const Text logBefore = store.LogAsItStands();
  PostMessageW(Window(), WM_DROPFILES, reinterpret_cast<WPARAM>(test::MakeDrop({file.string()})), 0);
  ASSERT_TRUE(test::PumpUntil([&] { return StopOffered(window_.SettingsMenu()); }, 20000));

  boxes.dropBeingSent = true;
  EXPECT_EQ(SendMessageW(Window(), WM_DROPFILES, reinterpret_cast<WPARAM>(test::MakeDrop({other.string()})), 0), 0);
  boxes.dropBeingSent = false;
  ASSERT_TRUE(test::PumpUntil([&] { return !boxes.Boxes().empty(); }, 10000));
  PostMessageW(Window(), WM_COMMAND, MAKEWPARAM(kMenuStopId, 0), 0);
  ASSERT_TRUE(test::PumpUntil([&] { return !dispatcher_.Busy(); }, 20000));
  test::PumpFor(300);

  const auto seen = boxes.Boxes();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(seen[0].duringDrop);
  EXPECT_EQ(seen[0].owner, Window());
  EXPECT_EQ(seen[0].thread, Thread());
  EXPECT_EQ(seen[0].caption, Wide(texts::kNoticeTitle));
  EXPECT_EQ(seen[0].text, Wide(texts::kBusyText));
  EXPECT_TRUE(fs::exists(other));  // dropped, not queued
  EXPECT_FALSE(fs::exists(other.string() + ".dlx"));
  EXPECT_TRUE(HoldsLargeFile(file, kLargeFileMiB));
  EXPECT_FALSE(fs::exists(file.string() + ".dlx"));
  EXPECT_EQ(store.LogAsItStands(), logBefore);
}

TEST_F(MainWindowTest, AJobWithAWrongPasswordAndAnUnreadableFileEndsWithOneReport) {
  Load();
  BoxWatcher boxes(Thread());
  const fs::path folder = home_.Folder("report");
  const fs::path secret = folder / "secret.txt", locked = folder / "locked.txt";
  ASSERT_TRUE(WriteWholeFile(secret.string(), TextToBytes("secret")));
  ASSERT_TRUE(WriteWholeFile(locked.string(), TextToBytes("locked")));
  auto runDrop = [&](const std::vector<std::string>& paths, Utf8View endTitle) {
    g_observed.titles.clear();
    PostMessageW(Window(), WM_DROPFILES, reinterpret_cast<WPARAM>(test::MakeDrop(paths)), 0);
    const std::wstring ended = Wide(endTitle);
    return test::PumpUntil([&] { return !g_observed.titles.empty() && g_observed.titles.back() == ended; });
  };
  program_.CurrentPassword().Set("11111111");
  ASSERT_TRUE(runDrop({secret.string()}, texts::kTitleDone));
  ASSERT_TRUE(fs::exists(secret.string() + ".dlx"));
  test::PumpFor(300);
  EXPECT_TRUE(boxes.Boxes().empty());  // a clean job reports nothing

  // Another password, and the other file held open by another program without sharing.
  program_.CurrentPassword().Set("22222222");
  HANDLE holder = CreateFileA(locked.string().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  // The job's title says that not every file came out.
  ASSERT_TRUE(runDrop({secret.string() + ".dlx", locked.string()}, texts::kTitleDoneWithFilesAmiss));
  ASSERT_TRUE(test::PumpUntil([&] { return !boxes.Boxes().empty(); }, 10000));
  test::PumpFor(500);
  CloseHandle(holder);

  const auto seen = boxes.Boxes();
  ASSERT_EQ(seen.size(), 1u);  // one box for the whole job
  EXPECT_EQ(seen[0].owner, Window());
  EXPECT_EQ(seen[0].thread, Thread());
  EXPECT_EQ(seen[0].caption, Wide(texts::kReportTitle));
  const std::wstring& text = seen[0].text;
  EXPECT_NE(text.find(Wide(ReasonText(FileProblem::WrongPassword))), std::wstring::npos)
      << Utf8Bytes(Utf8FromWide(text));
  EXPECT_NE(text.find(L"secret.txt.dlx"), std::wstring::npos);
  EXPECT_NE(text.find(L"locked.txt"), std::wstring::npos);
  // Both kept as they were.
  EXPECT_TRUE(fs::exists(secret.string() + ".dlx"));
  EXPECT_FALSE(fs::exists(secret));
  EXPECT_TRUE(fs::exists(locked));
  EXPECT_FALSE(fs::exists(locked.string() + ".dlx"));
}

// Paths handed over in the last moments before the window is closed are never lost: the user
// is asked, keeping them keeps the window and runs them, dropping them tells their program so.
TEST_F(MainWindowTest, PathsHandedOverJustBeforeClosingAreAskedAboutAndGoAsTheUserSays) {
  Load();
  const fs::path folder = home_.Folder("closing");
  const fs::path kept = folder / "kept.txt", dropped = folder / "dropped.txt";
  ASSERT_TRUE(WriteWholeFile(kept.string(), TextToBytes("kept")));
  ASSERT_TRUE(WriteWholeFile(dropped.string(), TextToBytes("dropped")));
  const std::wstring name = L"S-1-test-closing-" + std::to_wstring(GetCurrentProcessId());
  Win32InstanceChannel channel(name);
  handlers_.ListenTo(channel);
  std::wstring caption, text;
  auto look = [&](HWND box) {
    caption = WindowText(box);
    for (const auto& t : test::StaticTexts(box)) {
      if (!t.empty()) text = t;
    }
  };
  auto close = [&] { return SendMessageW(Window(), WM_CLOSE, 0, 0); };
  for (const fs::path& file : {kept, dropped}) {
    std::atomic<int> outcome{-1};
    OtherThread program([&] {
      Win32InstanceChannel sender(name);
      outcome = static_cast<int>(sender.HandOver({file.string()}));
    });
    ASSERT_TRUE(test::PumpUntil([&] { return channel.WaitingPaths() == 1; }, 20000));
    caption.clear();
    text.clear();
    WithDialog(Thread(), Window(), close, look, file == kept ? IDCANCEL : IDOK);
    EXPECT_EQ(caption, Wide(texts::kImportantTitle));
    EXPECT_EQ(text, Wide(texts::kCloseWithWaitingPathsQuestion));
    ASSERT_TRUE(test::PumpUntil([&] { return outcome != -1; }, 20000));
    if (file == kept) {
      EXPECT_EQ(outcome.load(), static_cast<int>(HandOverOutcome::kTaken));
      EXPECT_NE(Window(), nullptr);
      ASSERT_TRUE(test::PumpUntil([&] { return fs::exists(kept.string() + ".dlx") && !dispatcher_.Busy(); }, 20000));
    } else {
      EXPECT_EQ(outcome.load(), static_cast<int>(HandOverOutcome::kDropped));
      EXPECT_EQ(Window(), nullptr);
    }
  }
  EXPECT_TRUE(fs::exists(dropped));
  EXPECT_FALSE(fs::exists(dropped.string() + ".dlx"));
  handlers_.StopListening();
}

TEST_F(MainWindowTest, AMinimizedWindowHasATaskbarButtonAndComesBack) {
  Load();
  HWND window = Window();
  // What gives a window a button on the taskbar: shown, without owner, and no tool window (the
  // form's tool-window style went with the opacity), or marked as an application window.
  const LONG extended = GetWindowLongW(window, GWL_EXSTYLE);
  EXPECT_TRUE((extended & WS_EX_TOOLWINDOW) == 0 || (extended & WS_EX_APPWINDOW) != 0);
  EXPECT_EQ(GetWindow(window, GW_OWNER), nullptr);
  EXPECT_NE(GetWindowLongW(window, GWL_STYLE) & WS_MINIMIZEBOX, 0);

  SendMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  ASSERT_TRUE(test::PumpUntil([&] { return IsIconic(window) != 0; }, 5000));
  SendMessageW(window, WM_SYSCOMMAND, SC_RESTORE, 0);
  ASSERT_TRUE(test::PumpUntil([&] { return IsIconic(window) == 0; }, 5000));
  EXPECT_TRUE(IsWindowVisible(window));
  RECT place{};
  GetWindowRect(window, &place);
  EXPECT_EQ(place.right - place.left, 380);
  EXPECT_EQ(place.bottom - place.top, 220);
}

// "强加密": the window's next run, made in this test over the same program and home as the
// fixture's first one, which is closed first.
struct NextRun {
  explicit NextRun(Program& program)
      : dispatcher{window, program.Jobs()}, handlers{program, window, kit, verb, dispatcher, {}} {}
  ~NextRun() {
    dispatcher.StopAndWait();
    if (window.Window() != nullptr) DestroyWindow(window.Window());
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
    holder->Destroy();
    delete holder;
  }
  DropReceiver* holder = DropReceiver::Create();
  Win32MainWindow window{holder};
  StyleNotingKit kit{window};
  test::FakeShellVerb verb;
  JobDispatcher dispatcher;
  MainWindowHandlers handlers;
};

// Closes a window and forgets the end of the message loop that its closing posts.
void Close(HWND window) {
  DestroyWindow(window);
  MSG message{};
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
  }
}

// Drops the paths on the window and handles messages until its title reads `endTitle`.
bool DropAndWait(HWND window, const std::vector<std::string>& paths, Utf8View endTitle) {
  g_observed.titles.clear();
  PostMessageW(window, WM_DROPFILES, reinterpret_cast<WPARAM>(test::MakeDrop(paths)), 0);
  const std::wstring ended = Wide(endTitle);
  return test::PumpUntil([&] { return !g_observed.titles.empty() && g_observed.titles.back() == ended; });
}

int BoxesTitled(BoxWatcher& boxes, Utf8View title) {
  int seen = 0;
  for (const auto& box : boxes.Boxes()) seen += box.caption == Wide(title) ? 1 : 0;
  return seen;
}

bool StrongModeChecked(HMENU menu) {
  const UINT state = GetMenuState(menu, kMenuStrongModeId, MF_BYCOMMAND);
  return state != static_cast<UINT>(-1) && (state & MF_CHECKED) != 0;
}

std::string StrongModeSetting(const Program& program) {
  return program.ReadSetting(platform::SystemTextFromUtf8(texts::kKeyStrongMode));
}

// The documents folder is the Wine prefix's, shared by every test of the run: the strong mode's
// key and its setting are gone before such a test and after it.
class NoStrongMode {
 public:
  explicit NoStrongMode(const Program& program) : program_(program) { Clear(); }
  ~NoStrongMode() { Clear(); }
  NoStrongMode(const NoStrongMode&) = delete;
  NoStrongMode& operator=(const NoStrongMode&) = delete;

 private:
  void Clear() {
    program_.WriteSetting(platform::SystemTextFromUtf8(texts::kKeyStrongMode),
                          platform::SystemTextFromUtf8(texts::kFalse));
    platform::DeleteFile(program_.AgeKeyFilePath());
    platform::DeleteFile(program_.AgeRecipientFilePath());
  }
  const Program& program_;
};

TEST_F(MainWindowTest, StrongModeMakesTheKeyOnceGivesAgeFilesAndLastsIntoTheNextRun) {
  const NoStrongMode clean(program_);
  Load();
  wchar_t caption[64] = {};
  ASSERT_GT(GetMenuStringW(window_.SettingsMenu(), kMenuStrongModeId, caption, 64, MF_BYCOMMAND), 0);
  EXPECT_EQ(std::wstring(caption), Wide(texts::kMenuStrongMode));
  EXPECT_FALSE(StrongModeChecked(window_.SettingsMenu()));

  BoxWatcher boxes(Thread());
  boxes.Then(L"long key pass");
  boxes.Then(L"long key pass");
  PostMessageW(Window(), WM_COMMAND, kMenuStrongModeId, 0);
  // The key is made off the window's thread, at the default work factor: a while under Wine.
  ASSERT_TRUE(test::PumpUntil([&] { return boxes.Boxes().size() == 3; }, 180000));
  auto seen = boxes.Boxes();
  EXPECT_EQ(seen[0].caption, Wide(texts::kAgeKeyDialogTitle));
  EXPECT_EQ(seen[0].text, Wide(texts::kAgeKeyNewPrompt));
  EXPECT_EQ(seen[1].text, Wide(texts::kAgeKeyAgainPrompt));
  EXPECT_EQ(seen[2].caption, Wide(texts::kImportantTitle));
  EXPECT_EQ(seen[2].text, Wide(Utf8(texts::kAgeKeyMade) + platform::Utf8FromSystemText(program_.AgeKeyFilePath()) +
                               Utf8(texts::kAgeKeyMadeEnd)));
  ASSERT_TRUE(test::PumpUntil([&] { return StrongModeChecked(window_.SettingsMenu()); }, 5000));
  EXPECT_TRUE(window_.StrongModeMarked());
  EXPECT_EQ(StrongModeSetting(program_), platform::SystemTextFromUtf8(texts::kTrue));
  EXPECT_EQ(platform::KindOfPath(program_.AgeKeyFilePath()), platform::PathKind::File);

  const fs::path folder = home_.Folder("strong");
  ASSERT_TRUE(WriteWholeFile((folder / "notes.txt").string(), TextToBytes("secret words")));
  ASSERT_TRUE(DropAndWait(Window(), {(folder / "notes.txt").string()}, texts::kTitleDone));
  EXPECT_FALSE(fs::exists(folder / "notes.txt"));
  EXPECT_FALSE(fs::exists(folder / "notes.txt.dlx"));
  EXPECT_EQ(BytesToText(ReadWholeFile((folder / "notes.txt.age").string())).rfind("age-encryption.org/v1\n", 0), 0u);
  fs::rename(folder / "notes.txt.age", folder / "renamed.age");

  // The next run: the mark is back, and the key's passphrase is asked once, for the first
  // ".age" file.
  Close(Window());
  NextRun next(program_);
  ASSERT_TRUE(next.window.Load(next.handlers));
  EXPECT_TRUE(StrongModeChecked(next.window.SettingsMenu()));
  boxes.Then(L"long key pass");
  ASSERT_TRUE(DropAndWait(next.window.Window(), {(folder / "renamed.age").string()}, texts::kTitleDone));
  EXPECT_EQ(BytesToText(ReadWholeFile((folder / "notes.txt").string())), "secret words");
  EXPECT_FALSE(fs::exists(folder / "renamed.age"));
  ASSERT_TRUE(WriteWholeFile((folder / "more.txt").string(), TextToBytes("more")));
  ASSERT_TRUE(DropAndWait(next.window.Window(), {(folder / "more.txt").string()}, texts::kTitleDone));
  ASSERT_TRUE(DropAndWait(next.window.Window(), {(folder / "more.txt.age").string()}, texts::kTitleDone));
  EXPECT_EQ(BytesToText(ReadWholeFile((folder / "more.txt").string())), "more");
  test::PumpFor(300);
  // The two questions of the new key, its place, and one question for the whole next run.
  seen = boxes.Boxes();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[3].caption, Wide(texts::kAgeKeyDialogTitle));
  EXPECT_EQ(seen[3].text, Wide(texts::kAgeKeyPrompt));
  EXPECT_EQ(seen[3].owner, next.window.Window());
}

TEST_F(MainWindowTest, AWrongKeyPassphraseEndsTheJobWithNothingChangedAndIsAskedAgain) {
  const NoStrongMode clean(program_);
  Load();
  const OwnAgeKey own(program_.Crypto(), program_.AgeKeyFilePath(), program_.AgeRecipientFilePath());
  ASSERT_TRUE(own.Create("right", /*workFactor=*/10).ok());
  BoxWatcher boxes(Thread());
  PostMessageW(Window(), WM_COMMAND, kMenuStrongModeId, 0);
  ASSERT_TRUE(test::PumpUntil([&] { return StrongModeChecked(window_.SettingsMenu()); }, 5000));
  const fs::path folder = home_.Folder("strong");
  const fs::path first = folder / "a.txt", second = folder / "b.txt";
  ASSERT_TRUE(WriteWholeFile(first.string(), TextToBytes("first")));
  ASSERT_TRUE(DropAndWait(Window(), {first.string()}, texts::kTitleDone));
  const Bytes sealed = ReadWholeFile(first.string() + ".age");
  ASSERT_FALSE(sealed.empty());
  EXPECT_TRUE(boxes.Boxes().empty());  // encrypting asks nothing

  ASSERT_TRUE(WriteWholeFile(second.string(), TextToBytes("second")));
  boxes.Then(L"wrong");
  ASSERT_TRUE(DropAndWait(Window(), {first.string() + ".age", second.string()}, texts::kTitleDoneWithFilesAmiss));
  ASSERT_TRUE(test::PumpUntil([&] { return boxes.Boxes().size() == 2; }, 10000));
  auto seen = boxes.Boxes();
  EXPECT_EQ(seen[0].caption, Wide(texts::kAgeKeyDialogTitle));
  EXPECT_EQ(seen[1].caption, Wide(texts::kReportTitle));
  EXPECT_NE(seen[1].text.find(Wide(texts::kReasonAgeKeyRefused)), std::wstring::npos)
      << Utf8Bytes(Utf8FromWide(seen[1].text));
  EXPECT_EQ(ReadWholeFile(first.string() + ".age"), sealed);
  EXPECT_EQ(BytesToText(ReadWholeFile(second.string())), "second");
  EXPECT_FALSE(fs::exists(first));
  EXPECT_FALSE(fs::exists(second.string() + ".age"));

  boxes.Then(L"right");
  ASSERT_TRUE(DropAndWait(Window(), {first.string() + ".age"}, texts::kTitleDone));
  EXPECT_EQ(BytesToText(ReadWholeFile(first.string())), "first");
  EXPECT_EQ(BoxesTitled(boxes, texts::kAgeKeyDialogTitle), 2);
}

}  // namespace
}  // namespace qerith::win32
