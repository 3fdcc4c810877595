// Files and folders on Windows: sharing, attributes, renames, listings, identities, the lock,
// the documents folder, and a whole job on names of the double-byte code page.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "../unit/fake_front_end.h"
#include "../unit/temp_folder.h"
#include "common/whole_file.h"
#include "engine/job.h"
#include "platform/documents_folder.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/win32/windows_api.h"

namespace qerith::platform {
namespace {

using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

std::vector<std::pair<Text, bool>> Listing(const Text& folder) {
  std::vector<std::pair<Text, bool>> entries;
  EXPECT_TRUE(ListFolder(folder, [&](const Text& name, bool isFolder) { entries.emplace_back(name, isFolder); }));
  std::sort(entries.begin(), entries.end());
  return entries;
}

TEST(WindowsFiles, AFileOpenForWritingCannotBeRead) {
  TempFolder folder;
  const Text path = folder / "busy.txt";
  WriteFile(path, "data");
  {
    // Another program writes the file: reading it now would give a torn copy.
    HANDLE writer = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(File::OpenForReading(path).IsOpen());
    CloseHandle(writer);
  }
  File first = File::OpenForReading(path);
  File second = File::OpenForReading(path);  // readers share
  EXPECT_TRUE(first.IsOpen());
  EXPECT_TRUE(second.IsOpen());
  EXPECT_FALSE(File::OpenForReading(folder.text()).IsOpen());
}

TEST(WindowsFiles, AHiddenFileIsRewrittenInPlace) {
  TempFolder folder;
  const Text path = folder / "hidden.ini";
  WriteFile(path, "old content");
  ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_HIDDEN));
  File file = File::CreateOrTruncate(path);
  ASSERT_TRUE(file.IsOpen());
  EXPECT_TRUE(file.WriteAll("new", 3));
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(ReadFile(path), "new");
  EXPECT_NE(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
}

TEST(WindowsFiles, AppendingAddsAtTheEnd) {
  TempFolder folder;
  const Text path = folder / "journal";
  WriteFile(path, "abc");
  File file = File::OpenForAppending(path);
  ASSERT_TRUE(file.IsOpen());
  EXPECT_TRUE(file.WriteAll("def", 3));
  EXPECT_TRUE(file.Flush());
  EXPECT_TRUE(file.Truncate(4));
  EXPECT_EQ(file.Info()->size, 4u);
  file.Close();
  EXPECT_EQ(ReadFile(path), "abcd");
}

TEST(WindowsFiles, RenamesAndDeletions) {
  TempFolder folder;
  WriteFile(folder / "a", "a");
  WriteFile(folder / "b", "b");
  EXPECT_FALSE(RenameNoReplace(folder / "a", folder / "b"));
  EXPECT_TRUE(RenameReplacing(folder / "a", folder / "b"));
  EXPECT_EQ(ReadFile(folder / "b"), "a");
  EXPECT_TRUE(RenameNoReplace(folder / "b", folder / "c"));
  EXPECT_TRUE(CreateFolder(folder / "sub"));
  EXPECT_FALSE(CreateFolder(folder / "sub"));
  EXPECT_FALSE(DeleteFile(folder / "sub"));  // never a folder
  EXPECT_EQ(KindOfPath(folder / "sub"), PathKind::Folder);
  EXPECT_TRUE(DeleteFile(folder / "c"));
  EXPECT_EQ(KindOfPath(folder / "c"), PathKind::Missing);
  EXPECT_TRUE(FlushFolder(folder.text()));
  EXPECT_TRUE(FlushFolder(folder.text() + "\\"));
  EXPECT_FALSE(FlushFolder(folder / "missing"));
  EXPECT_TRUE(FlushFileSystemOf(folder.text()));  // files were flushed as they closed
  EXPECT_FALSE(FlushFileSystemOf(folder / "missing"));
}

TEST(WindowsFiles, ListingShowsHiddenEntriesAndFolders) {
  TempFolder folder;
  WriteFile(folder / "plain.txt", "");
  WriteFile(folder / "secret.txt", "");
  SetFileAttributesA((folder / "secret.txt").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  CreateFolder(folder / "sub");
  const std::vector<std::pair<Text, bool>> expected = {{"plain.txt", false}, {"secret.txt", false}, {"sub", true}};
  EXPECT_EQ(Listing(folder.text()), expected);
  EXPECT_EQ(Listing(folder.text() + "\\"), expected);
  EXPECT_EQ(Listing(folder / "sub"), (std::vector<std::pair<Text, bool>>{}));
  EXPECT_FALSE(ListFolder(folder / "plain.txt", [](const Text&, bool) {}));
  EXPECT_FALSE(ListFolder(folder / "missing", [](const Text&, bool) {}));
  // A drive's root: one separator, as given.
  bool windowsFound = false;
  EXPECT_TRUE(ListFolder("C:\\", [&](const Text& name, bool isFolder) {
    windowsFound = windowsFound || (isFolder && _stricmp(name.c_str(), "windows") == 0);
  }));
  EXPECT_TRUE(windowsFound);
}

TEST(WindowsFiles, IdentityTellsNamesOfOneFileFromTwoFiles) {
  TempFolder folder;
  WriteFile(folder / "a", "same");
  WriteFile(folder / "b", "same");
  auto a = QueryPath(folder / "a");
  auto b = QueryPath(folder / "b");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->kind, PathKind::File);
  EXPECT_EQ(a->size, 4u);
  EXPECT_EQ(a->device, b->device);
  EXPECT_NE(a->inode, b->inode);
  EXPECT_FALSE(SamePathState(*a, *b));
  auto again = QueryPath(folder.text() + "\\\\a");  // a doubled separator names the same file
  ASSERT_TRUE(again);
  EXPECT_TRUE(SamePathState(*a, *again));
  {
    File open = File::OpenForReading(folder / "a");
    ASSERT_TRUE(open.IsOpen());
    EXPECT_TRUE(SamePathState(*a, *open.Info()));
  }
  WriteFile(folder / "a", "other");
  EXPECT_FALSE(SamePathState(*a, *QueryPath(folder / "a")));
  EXPECT_FALSE(QueryPath(folder / "missing"));
  EXPECT_EQ(QueryPath(folder.text())->kind, PathKind::Folder);
}

TEST(WindowsFiles, TheLockWaitsForItsHolder) {
  TempFolder folder;
  const Text path = folder / "log.lock";
  auto held = std::make_unique<FileLock>(path);
  ASSERT_TRUE(held->Held());
  std::atomic<bool> taken{false};
  std::thread other([&] {
    FileLock lock(path);
    taken = lock.Held();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(taken.load());
  held.reset();
  other.join();
  EXPECT_TRUE(taken.load());
}

TEST(WindowsFiles, TheProgramAndItsFolders) {
  const Text self = ExecutablePath();
  EXPECT_NE(self.find("qerith_win32_tests.exe"), Text::npos) << self;
  EXPECT_EQ(KindOfPath(self), PathKind::File);
  const Text documents = DocumentsFolder();
  ASSERT_FALSE(documents.empty());
  EXPECT_EQ(documents.back(), '\\');
  EXPECT_EQ(KindOfPath(documents), PathKind::Folder);

  TempFolder folder;
  char before[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, before);
  ASSERT_TRUE(SetCurrentFolder(folder.text()));
  EXPECT_EQ(AbsolutePath("a.txt"), folder / "a.txt");
  EXPECT_EQ(AbsolutePath("D:\\x\\a.txt"), "D:\\x\\a.txt");
  EXPECT_EQ(AbsolutePath("\\\\server\\share\\a.txt"), "\\\\server\\share\\a.txt");
  EXPECT_FALSE(SetCurrentFolder(folder / "missing"));
  SetCurrentDirectoryA(before);
}

// A folder job over names whose second bytes are backslashes in code page 936. The names are
// written and read through the platform layer, which speaks the ANSI code page.
TEST(WindowsFiles, AFolderJobOnDoubleByteNamesComesBackWhole) {
  if (GetACP() != 936) GTEST_SKIP() << "needs the double-byte code page 936 (Chinese locale)";
  const Text odd = "\x95\x5C";  // 昞
  TempFolder folder;
  TempFolder logs;
  const Text box = folder.text() + "\\" + odd;
  const Text file = box + "\\" + odd + ".txt";
  ASSERT_TRUE(CreateFolder(box));
  ASSERT_TRUE(WriteWholeFile(file, TextToBytes("content")));
  PasswordSlot password;
  password.Set("30516948");
  std::atomic<bool> stop{false};
  const JobSettings settings{logs / "log.ini", &password, 2};
  testing::FakeFrontEnd encrypting(true);
  RunJob(box, encrypting, settings, stop);
  EXPECT_EQ(KindOfPath(file), PathKind::Missing);
  EXPECT_EQ(KindOfPath(file + ".dlx"), PathKind::File);
  testing::FakeFrontEnd decrypting(true);
  RunJob(folder.text(), decrypting, settings, stop);
  EXPECT_EQ(BytesToText(ReadWholeFile(file)), "content");
  EXPECT_EQ(KindOfPath(file + ".dlx"), PathKind::Missing);
  for (const FileReport& report : decrypting.reports) EXPECT_EQ(report.problem, FileProblem::None) << report.path;
}

}  // namespace
}  // namespace qerith::platform
