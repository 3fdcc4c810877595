// qerith-cli.exe as a whole Windows program: start-up in the documents folder, the name log,
// a file encrypted beside itself and restored under its name after a rename.
#include <gtest/gtest.h>

#include <string>

#include "support/temp_folder.h"
#include "common/whole_file.h"
#include "common/path_parts.h"
#include "engine/rc4.h"
#include "platform/documents_folder.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/win32/code_page_text.h"
#include "platform/win32/windows_api.h"

namespace qerith {
namespace {

// Runs qerith-cli.exe, which lies beside this test program; its exit code, or -1.
long RunCli(const std::string& arguments) {
  std::string command = "\"" + FolderOfPath(platform::ExecutablePath()) + "qerith-cli.exe\" " + arguments;
  // Its messages are not this test's output.
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE nowhere = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                               OPEN_EXISTING, 0, nullptr);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = startup.hStdOutput = startup.hStdError = nowhere;
  PROCESS_INFORMATION process{};
  const bool started =
      CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  CloseHandle(nowhere);
  if (!started) return -1;
  DWORD code = static_cast<DWORD>(-1);
  if (WaitForSingleObject(process.hProcess, 120000) == WAIT_OBJECT_0) GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<long>(code);
}

TEST(WindowsCli, EncryptsAFileAndRestoresItUnderItsName) {
  test::TempFolder folder;
  const Text name = platform::SystemTextFromUtf8(u8"报告.txt");
  const Text source = folder.text() + "\\" + name;
  // Content of its own: suites under other code pages run at the same time on the same log.
  const std::string content = "content of process " + std::to_string(GetCurrentProcessId());
  ASSERT_TRUE(WriteWholeFile(source, TextToBytes(content)));

  ASSERT_EQ(RunCli("-q -d \"" + source + "\""), 0);
  EXPECT_EQ(platform::KindOfPath(source), platform::PathKind::Missing);
  const Bytes encrypted = ReadWholeFile(source + ".dlx");
  EXPECT_EQ(encrypted, Rc4Transform(TextToBytes(content), CipherKey("30516948")));
  const Text logFile =
      platform::DocumentsFolder() + "tovrel\\soft\\Fendari\\" + platform::SystemTextFromUtf8(u8"加密日志.ini");
  EXPECT_EQ(platform::KindOfPath(logFile), platform::PathKind::File) << logFile;

  const Text renamed = folder.text() + "\\renamed.dlx";
  ASSERT_TRUE(platform::RenameNoReplace(source + ".dlx", renamed));
  ASSERT_EQ(RunCli("-q -d \"" + renamed + "\""), 0);
  EXPECT_EQ(BytesToText(ReadWholeFile(source)), content);
  EXPECT_EQ(platform::KindOfPath(renamed), platform::PathKind::Missing);
}

// What qerith-cli.exe writes to its standard error when that is a pipe, and its exit code.
struct PipedRun {
  long exitCode = -1;
  std::string error;
};

PipedRun RunCliIntoAPipe(const std::string& arguments) {
  PipedRun run;
  std::string command = "\"" + FolderOfPath(platform::ExecutablePath()) + "qerith-cli.exe\" " + arguments;
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherited, 0)) return run;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  HANDLE nowhere = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                               OPEN_EXISTING, 0, nullptr);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = startup.hStdOutput = nowhere;
  startup.hStdError = writeEnd;
  PROCESS_INFORMATION process{};
  const bool started =
      CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  CloseHandle(writeEnd);
  CloseHandle(nowhere);
  if (started) {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) run.error.append(buffer, got);
    DWORD code = static_cast<DWORD>(-1);
    if (WaitForSingleObject(process.hProcess, 120000) == WAIT_OBJECT_0) GetExitCodeProcess(process.hProcess, &code);
    run.exitCode = static_cast<long>(code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(readEnd);
  return run;
}

// Found under Wine: names reached a pipe in UTF-8, which no program at the other end of a
// Windows pipe reads as such. They come in the console's code page now (the ANSI code page when
// there is no console), with CR LF, as the system's console programs write them; under the
// Western code page a Chinese name's characters become "?".
TEST(WindowsCli, NamesReachAPipeInTheConsolesCodePage) {
  test::TempFolder folder;
  const std::wstring name = L"\u62a5\u544a \u00e9t\u00e9.txt";  // 报告 été.txt
  const Text missing = folder.text() + "\\" + platform::win32::MultiByteFromWide(CP_ACP, name);
  const PipedRun run = RunCliIntoAPipe("\"" + missing + "\"");
  EXPECT_EQ(run.exitCode, 1);
  const UINT console = GetConsoleOutputCP();
  const UINT codePage = console != 0 ? console : GetACP();
  const std::wstring expected =
      L"qerith-cli: " + platform::win32::WideFromMultiByte(CP_ACP, folder.text()) + L"\\" + name + L": not found\r\n";
  EXPECT_EQ(run.error, platform::win32::MultiByteFromWide(codePage, expected)) << "code page " << codePage;
  if (codePage != CP_UTF8) {
    EXPECT_EQ(run.error.find("\xE6\x8A\xA5"), std::string::npos) << "UTF-8 of 报";
  }
}

TEST(WindowsCli, AMissingPathIsReported) {
  test::TempFolder folder;
  EXPECT_EQ(RunCli("-q \"" + folder.text() + "\\missing.txt\""), 1);
  EXPECT_EQ(RunCli("--no-such-option"), 2);
}

}  // namespace
}  // namespace qerith
