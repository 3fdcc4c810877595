// The drop receiver in front of a real window: the paths of a WM_DROPFILES block handed over in
// one call after the drop's message returned, every other message passed on unchanged, its
// procedure stub and page, the message filter by version name.
#include "intake/win32/drop_receiver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/system_texts.h"
#include "gui_test_support.h"
#include "platform/encoding.h"

namespace qerith::win32 {
namespace {

struct Received {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
std::vector<Received> g_received;               // what reached the window's own procedure
std::vector<std::vector<std::string>> g_drops;  // what reached the callback, call by call

// The window's own procedure: records each message and answers with a result of its own.
LRESULT CALLBACK RecordingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message >= WM_USER || message == WM_COPYDATA) {
    g_received.push_back({message, wParam, lParam});
    return static_cast<LRESULT>(0x5EED0000 + message);
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void KeepDrop(const std::vector<Text>& paths) { g_drops.push_back(paths); }

// Handles the thread's messages until the callback has been called `calls` times, and a while
// longer for calls that should not come.
void PumpUntilCalls(std::size_t calls) {
  test::PumpUntil([calls] { return g_drops.size() >= calls; }, 5000);
  test::PumpFor(100);
}

class DropReceiverTest : public ::testing::Test {
 protected:
  DropReceiverTest() {
    WNDCLASSW kind{};
    kind.lpfnWndProc = RecordingProcedure;
    kind.hInstance = GetModuleHandleW(nullptr);
    kind.lpszClassName = L"QerithDropTarget";
    RegisterClassW(&kind);
    window_ = CreateWindowExW(0, kind.lpszClassName, L"drop target", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                              nullptr, kind.hInstance, nullptr);
    holder_ = DropReceiver::Create();
    g_received.clear();
    g_drops.clear();
  }
  ~DropReceiverTest() override {
    holder_->Destroy();
    delete holder_;
    DestroyWindow(window_);
  }

  HWND window_ = nullptr;
  DropReceiver* holder_ = nullptr;  // the variable through which the receiver is reached
};

TEST_F(DropReceiverTest, ADropOfThreePathsCallsBackOnceWithAllOfThemAfterTheDropReturned) {
  holder_->Register(window_, KeepDrop, &holder_);
  EXPECT_EQ(holder_->window, window_);
  EXPECT_EQ(holder_->callback, &KeepDrop);
  EXPECT_NE(GetWindowLongW(window_, GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0);

  const std::string folder = platform::SystemTextFromUtf8(u8"C:\\箱子\\");
  const std::vector<std::string> paths = {folder + "a.txt", folder + platform::SystemTextFromUtf8(u8"报告 2.doc"),
                                          "D:\\photos.old"};
  HDROP drop = test::MakeDrop(paths);
  EXPECT_EQ(SendMessageW(window_, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0), 0);
  // The drop is finished (DragFinish released the block) and nobody was called inside it.
  EXPECT_EQ(GlobalFlags(drop), static_cast<UINT>(GMEM_INVALID_HANDLE));
  EXPECT_TRUE(g_drops.empty());
  PumpUntilCalls(1);
  ASSERT_EQ(g_drops.size(), 1u);
  EXPECT_EQ(g_drops[0], paths);
  EXPECT_TRUE(g_received.empty());  // neither the drop nor its hand-over reach the window's own procedure
}

TEST_F(DropReceiverTest, TwoDropsInARowAreTwoCallsInTheirOrderAndAnEmptyDropNone) {
  holder_->Register(window_, KeepDrop, &holder_);
  SendMessageW(window_, WM_DROPFILES, reinterpret_cast<WPARAM>(test::MakeDrop({"C:\\one", "C:\\two"})), 0);
  SendMessageW(window_, WM_DROPFILES, reinterpret_cast<WPARAM>(test::MakeDrop({})), 0);
  SendMessageW(window_, WM_DROPFILES, reinterpret_cast<WPARAM>(test::MakeDrop({"C:\\three"})), 0);
  PumpUntilCalls(2);
  const std::vector<std::vector<std::string>> expected = {{"C:\\one", "C:\\two"}, {"C:\\three"}};
  EXPECT_EQ(g_drops, expected);
  // The hand-over's message alone, as anybody could post it, hands over nothing.
  PostMessageW(window_, DroppedPathsMessage(), 0, 0);
  test::PumpFor(100);
  EXPECT_EQ(g_drops.size(), 2u);
}

TEST_F(DropReceiverTest, ADropNotYetHandedOverWhenTheReceiverLetsTheWindowGoIsNotHandedOver) {
  holder_->Register(window_, KeepDrop, &holder_);
  SendMessageW(window_, WM_DROPFILES, reinterpret_cast<WPARAM>(test::MakeDrop({"C:\\late"})), 0);
  holder_->Unregister();
  test::PumpFor(200);
  EXPECT_TRUE(g_drops.empty());
}

TEST_F(DropReceiverTest, PathsArriveWholeWhateverTheirLength) {
  holder_->Register(window_, KeepDrop, &holder_);
  const std::string prefix = "C:\\" + std::string(990, 'd') + "\\";
  const std::vector<std::string> paths = {std::string("C:\\") + std::string(996, 'x'),  // 999 bytes
                                          prefix + "abcdefgh",  // 1002 bytes: never cut to a folder's name
                                          "E:\\z"};
  ASSERT_EQ(paths[0].size(), 999u);
  SendMessageW(window_, WM_DROPFILES, reinterpret_cast<WPARAM>(test::MakeDrop(paths)), 0);
  PumpUntilCalls(1);
  ASSERT_EQ(g_drops.size(), 1u);
  EXPECT_EQ(g_drops[0], paths);
}

TEST_F(DropReceiverTest, EveryOtherMessageReachesTheFormerProcedureUnchangedWithItsResult) {
  holder_->Register(window_, KeepDrop, &holder_);
  EXPECT_EQ(holder_->previousProcedure, &RecordingProcedure);
  COPYDATASTRUCT copy{7, 3, const_cast<char*>("abc")};
  EXPECT_EQ(SendMessageW(window_, WM_COPYDATA, 0x1234, reinterpret_cast<LPARAM>(&copy)), 0x5EED0000 + WM_COPYDATA);
  EXPECT_EQ(SendMessageW(window_, WM_USER + 7, static_cast<WPARAM>(-2), static_cast<LPARAM>(0x7FFFFFFF)),
            0x5EED0000 + WM_USER + 7);
  ASSERT_EQ(g_received.size(), 2u);
  EXPECT_EQ(g_received[0].message, static_cast<UINT>(WM_COPYDATA));
  EXPECT_EQ(g_received[0].wParam, 0x1234u);
  EXPECT_EQ(g_received[0].lParam, reinterpret_cast<LPARAM>(&copy));
  EXPECT_EQ(g_received[1].wParam, static_cast<WPARAM>(-2));
  EXPECT_EQ(g_received[1].lParam, 0x7FFFFFFF);
  // A title set in UTF-16 passes the stub whole, whatever the ANSI code page.
  EXPECT_TRUE(SetWindowTextW(window_, L"正在处理中..... "));
  EXPECT_EQ(test::WindowText(window_), L"正在处理中..... ");
  test::PumpFor(50);
  EXPECT_TRUE(g_drops.empty());
}

TEST_F(DropReceiverTest, TheStubIsOnAnExecuteReadPageOfItsOwnAndBoundToTheHoldersVariable) {
  holder_->Register(window_, KeepDrop, &holder_);
  const auto* stub = reinterpret_cast<const std::uint8_t*>(GetWindowLongPtrW(window_, GWLP_WNDPROC));
  ASSERT_NE(stub, nullptr);
  MEMORY_BASIC_INFORMATION page{};
  ASSERT_NE(VirtualQuery(stub, &page, sizeof page), 0u);
  EXPECT_EQ(page.BaseAddress, stub);  // at the start of its page
  EXPECT_EQ(page.AllocationBase, stub);
  EXPECT_EQ(page.RegionSize, kProcedureStubPageSize);
  EXPECT_EQ(page.Protect, static_cast<DWORD>(PAGE_EXECUTE_READ));  // never writable and executable
  EXPECT_EQ(page.State, static_cast<DWORD>(MEM_COMMIT));

  // The instructions' own bytes, by offset; the rest are the two bound addresses.
  struct Byte {
    std::size_t at;
    std::uint8_t value;
  };
  DropReceiver* const* bound = nullptr;
#if defined(_WIN64)
  // mov r10, <holder>; mov rax, <entry>; jmp rax
  const Byte opcodes[] = {{0, 0x49}, {1, 0xBA}, {10, 0x48}, {11, 0xB8}, {20, 0xFF}, {21, 0xE0}};
  std::memcpy(&bound, stub + kProcedureStub64HolderAt, sizeof bound);
  EXPECT_EQ(kProcedureStubSize, 22u);
#else
  // pop ecx; mov eax, <target>; push <holder>; push ecx; jmp eax
  const Byte opcodes[] = {{0, 0x59}, {1, 0xB8}, {6, 0x68}, {11, 0x51}, {12, 0xFF}, {13, 0xE0}};
  std::memcpy(&bound, stub + kProcedureStub32HolderAt, sizeof bound);
  EXPECT_EQ(kProcedureStubSize, 14u);
#endif
  for (const Byte& opcode : opcodes) EXPECT_EQ(stub[opcode.at], opcode.value) << "at " << opcode.at;
  EXPECT_EQ(bound, &holder_);
}

TEST_F(DropReceiverTest, ArgumentsPassTheStubWithAllTheirBits) {
  holder_->Register(window_, KeepDrop, &holder_);
  // Values as wide as the arguments, every byte a different one (on 32-bit Windows their low
  // halves): a stub that lost, cut or exchanged an argument would show it here.
  const auto wide = static_cast<WPARAM>(0x8877665544332211ull);
  const auto wideLParam = static_cast<LPARAM>(0x1122334455667788ll);
  EXPECT_EQ(SendMessageW(window_, WM_USER + 9, wide, wideLParam), 0x5EED0000 + WM_USER + 9);
  ASSERT_EQ(g_received.size(), 1u);
  EXPECT_EQ(g_received[0].message, static_cast<UINT>(WM_USER + 9));
  EXPECT_EQ(g_received[0].wParam, wide);
  EXPECT_EQ(g_received[0].lParam, wideLParam);
}

TEST_F(DropReceiverTest, TheObjectThatTheVariableHoldsWhenAMessageArrivesHandlesIt) {
  holder_->Register(window_, KeepDrop, &holder_);
  // A copy shares the window and the former procedure but gets no stub; put in the variable,
  // it receives the next drop, with a callback of its own.
  DropReceiver* copy = holder_->Copy();
  EXPECT_EQ(copy->window, holder_->window);
  EXPECT_EQ(copy->previousProcedure, holder_->previousProcedure);
  EXPECT_EQ(copy->callback, holder_->callback);
  static std::vector<std::string> copied;
  copy->callback = [](const std::vector<Text>& paths) { copied.insert(copied.end(), paths.begin(), paths.end()); };
  DropReceiver* original = holder_;
  holder_ = copy;
  SendMessageW(window_, WM_DROPFILES, reinterpret_cast<WPARAM>(test::MakeDrop({"C:\\one"})), 0);
  test::PumpUntil([] { return !copied.empty(); }, 5000);
  holder_ = original;
  delete copy;
  EXPECT_EQ(copied, std::vector<std::string>{"C:\\one"});
  EXPECT_TRUE(g_drops.empty());
}

TEST_F(DropReceiverTest, UnregisterGivesTheWindowBackItsProcedureAndRefusesDrops) {
  holder_->Register(window_, KeepDrop, &holder_);
  holder_->Unregister();
  EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window_, GWLP_WNDPROC)), &RecordingProcedure);
  EXPECT_EQ(GetWindowLongW(window_, GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0);
}

TEST(DropReceiverLayout, OperationsInTheirSlotOrder) {
  // A pointer to a virtual operation holds its slot's offset plus one (the Itanium ABI).
  auto slot = [](auto operation) {
    struct {
      std::uintptr_t pointer;
      std::ptrdiff_t adjustment;
    } raw{};
    static_assert(sizeof operation == sizeof raw);
    std::memcpy(&raw, &operation, sizeof raw);
    return (raw.pointer - 1) / sizeof(void*);
  };
  EXPECT_EQ(slot(&DropReceiver::Destroy), 0u);
  EXPECT_EQ(slot(&DropReceiver::Copy), 1u);
  EXPECT_EQ(slot(&DropReceiver::Register), 2u);
  EXPECT_EQ(slot(&DropReceiver::Unregister), 3u);
  EXPECT_EQ(slot(&DropReceiver::WindowProcedure), 4u);
  DropReceiver* fresh = DropReceiver::Create();
  EXPECT_EQ(fresh->window, nullptr);
  EXPECT_EQ(fresh->previousProcedure, nullptr);
  EXPECT_EQ(fresh->callback, nullptr);
  delete fresh;
}

// The version name and the filter calls that Register sees.
Text g_versionName;
using FilterCalls = std::vector<std::pair<UINT, DWORD>>;
FilterCalls g_filterCalls;
Text MadeUpVersionName() { return g_versionName; }
BOOL WINAPI RecordFilterCall(UINT message, DWORD flag) {
  g_filterCalls.emplace_back(message, flag);
  return TRUE;
}

TEST_F(DropReceiverTest, TheMessageFilterIsOpenedUnlessTheVersionNameBeginsWithWindowsXp) {
  const MessageFilterAccess previous = SetMessageFilterAccess({MadeUpVersionName, RecordFilterCall});
  const FilterCalls none, three = {{0x0233, MSGFLT_ADD}, {0x004A, MSGFLT_ADD}, {0x0049, MSGFLT_ADD}};
  struct Row {
    Text name;
    bool opened;
  };
  const Row rows[] = {
      {"Windows XP", false},
      {"Windows XP Professional x64 Edition", false},
      {"Windows 10", true},
      {"Windows 7", true},
      {platform::SystemTextFromUtf8(texts::kVersionFailurePrefix) + "10.0", true},
      {"", true},            // the version query failed
      {"Windows X", true},   // shorter than the ten bytes
      {"windows xp", true},  // letter case counts
      {"Windows Server 2003, ", true},
  };
  for (const Row& row : rows) {
    g_versionName = row.name;
    g_filterCalls.clear();
    holder_->Register(window_, KeepDrop, &holder_);
    holder_->Unregister();
    EXPECT_EQ(g_filterCalls, row.opened ? three : none) << row.name;
  }
  SetMessageFilterAccess(previous);
}

}  // namespace
}  // namespace qerith::win32
