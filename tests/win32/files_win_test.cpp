// Files and folders on Windows: sharing, attributes, renames, listings, identities, the lock,
// the documents folder, and a whole job on names of the double-byte code page.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "support/fake_front_end.h"
#include "support/temp_folder.h"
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

using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

// Collects a folder's entries for comparison with a fixed list. They are sorted by name, since the
// order in which a file system hands out entries is no part of the contract. A failed listing is
// recorded here, so an empty result without a failure means a folder that is really empty.
std::vector<std::pair<Text, EntryKind>> Listing(const Text& folder) {
  std::vector<std::pair<Text, EntryKind>> entries;
  EXPECT_TRUE(ListFolder(folder, [&](const Text& name, EntryKind kind) { entries.emplace_back(name, kind); }));
  std::sort(entries.begin(), entries.end());
  return entries;
}

TEST(WindowsFiles, AFileOpenForWritingCannotBeRead) {
  TempFolder folder;
  const Text path = folder / "busy.txt";
  WriteFile(path, "data");
  {
    // Another program writes the file: reading it now would give a torn copy.
    HANDLE writer = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    // The writer's handle shares reading and writing, so it does not stand in the way itself. The
    // refusal comes from OpenForReading, which does not accept a handle that may write.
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
  // Windows denies CREATE_ALWAYS on a hidden file when the call does not name the hidden
  // attribute. An implementation that opened the file that way would fail at the assertion below.
  File file = File::CreateOrTruncate(path);
  ASSERT_TRUE(file.IsOpen());
  EXPECT_TRUE(file.WriteAll("new", 3));
  EXPECT_TRUE(file.Close());
  // The old text is longer than the new one: without truncation the file would now read "new
  // content".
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
  // Three bytes and three appended make "abcdef"; cutting at 4 leaves "abcd". The size is asked
  // through the handle that is still open, so it has to reflect the cut before the file is closed.
  EXPECT_TRUE(file.Truncate(4));
  EXPECT_EQ(file.Info()->size, 4u);
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(ReadFile(path), "abcd");
}

TEST(WindowsFiles, RenamesAndDeletions) {
  TempFolder folder;
  WriteFile(folder / "a", "a");
  WriteFile(folder / "b", "b");
  // The refused rename must leave both files alone: the next line still needs "a" as its source,
  // and "b" then holds the text "a".
  EXPECT_FALSE(RenameNoReplace(folder / "a", folder / "b"));
  EXPECT_TRUE(RenameReplacing(folder / "a", folder / "b"));
  EXPECT_EQ(ReadFile(folder / "b"), "a");
  EXPECT_TRUE(RenameNoReplace(folder / "b", folder / "c"));
  EXPECT_TRUE(CreateFolder(folder / "sub"));
  // True means that this call made the folder. One that exists already gives false, so a caller
  // cannot read false as "there is no such folder".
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
  // Hidden and system together are what Explorer leaves out by default; the listing has to report
  // such a file like any other.
  SetFileAttributesA((folder / "secret.txt").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  CreateFolder(folder / "sub");
  const std::vector<std::pair<Text, EntryKind>> expected = {
      {"plain.txt", EntryKind::File}, {"secret.txt", EntryKind::File}, {"sub", EntryKind::Folder}};
  EXPECT_EQ(Listing(folder.text()), expected);
  EXPECT_EQ(Listing(folder.text() + "\\"), expected);
  // An empty folder is a success without entries, and the "." and ".." that Windows enumerates are
  // not passed on. A file or a missing path, below, is a failure instead.
  EXPECT_EQ(Listing(folder / "sub"), (std::vector<std::pair<Text, EntryKind>>{}));
  EXPECT_FALSE(ListFolder(folder / "plain.txt", [](const Text&, EntryKind) {}));
  EXPECT_FALSE(ListFolder(folder / "missing", [](const Text&, EntryKind) {}));
  // A drive's root: one separator, as given.
  bool windowsFound = false;
  EXPECT_TRUE(ListFolder("C:\\", [&](const Text& name, EntryKind kind) {
    // The callback runs once per entry, so the flag is kept once it is set. Letter case is ignored
    // because Windows names keep whatever spelling they were made with.
    windowsFound = windowsFound || (kind == EntryKind::Folder && _stricmp(name.c_str(), "windows") == 0);
  }));
  EXPECT_TRUE(windowsFound);
}

TEST(WindowsFiles, SymbolicLinksAreToldApartByWhatTheyLeadTo) {
  TempFolder folder;
  WriteFile(folder / "a.txt", "a");
  CreateFolder(folder / "sub");
  // Windows fixes the kind of a link when it is made, hence the directory flag on the second call
  // only. Making links can need a privilege the account lacks, so the check below looks for the
  // links themselves and skips the test if one is absent.
  CreateSymbolicLinkA((folder / "to-file").c_str(), (folder / "a.txt").c_str(), 0);
  CreateSymbolicLinkA((folder / "to-folder").c_str(), (folder / "sub").c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY);
  // Wine 8 answers that it made them, and makes nothing.
  if (GetFileAttributesA((folder / "to-file").c_str()) == INVALID_FILE_ATTRIBUTES ||
      GetFileAttributesA((folder / "to-folder").c_str()) == INVALID_FILE_ATTRIBUTES) {
    GTEST_SKIP() << "symbolic links cannot be made here";
  }
  const std::vector<std::pair<Text, EntryKind>> expected = {{"a.txt", EntryKind::File},
                                                            {"sub", EntryKind::Folder},
                                                            {"to-file", EntryKind::LinkToFile},
                                                            {"to-folder", EntryKind::LinkToFolder}};
  EXPECT_EQ(Listing(folder.text()), expected);
}

// Work files are hidden while they are written; the output they become is not.
TEST(WindowsFiles, WorkFilesAreHiddenUntilPlaced) {
  TempFolder folder;
  const Text path = folder / "work.tmp";
  {
    // The inner block ends the File's life before the attributes are asked for and changed by
    // path.
    File file = File::CreateNew(path, /*hidden=*/true);
    ASSERT_TRUE(file.IsOpen());
  }
  EXPECT_NE(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_TRUE(SetHidden(path, false));
  EXPECT_EQ(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
  {
    File plain = File::CreateNew(folder / "plain", /*hidden=*/false);
    ASSERT_TRUE(plain.IsOpen());
  }
  EXPECT_EQ(GetFileAttributesA((folder / "plain").c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
}

// A source is deleted only through a handle that shares it with no one, after checking it
// through that handle.
TEST(WindowsFiles, DeletionIfUnchangedRefusesFilesInUseOrChanged) {
  TempFolder folder;
  const Text path = folder / "source.txt";
  WriteFile(path, "as read");
  const PathInfo read = *QueryPath(path);
  {
    // This handle permits others to read, write and delete, so InUse can only come from
    // DeleteIfUnchanged demanding the file for itself.
    HANDLE other = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    EXPECT_EQ(DeleteIfUnchanged(path, read), DeletionOutcome::InUse);
    CloseHandle(other);
  }
  PathInfo stale = read;
  // The file has 7 bytes and the stale record claims 8. This one difference must be enough to
  // refuse, and the file must still be there afterwards.
  stale.size += 1;
  EXPECT_EQ(DeleteIfUnchanged(path, stale), DeletionOutcome::Changed);
  EXPECT_EQ(KindOfPath(path), PathKind::File);
  EXPECT_EQ(DeleteIfUnchanged(path, read), DeletionOutcome::Deleted);
  EXPECT_EQ(KindOfPath(path), PathKind::Missing);
  // A file that is already gone also counts as Changed, so that outcome does not promise that the
  // path still exists.
  EXPECT_EQ(DeleteIfUnchanged(path, read), DeletionOutcome::Changed);
}

// A ledger is read by other processes while its owner holds its lock and appends to it.
TEST(WindowsFiles, ALockPastTheContentKeepsTheFileReadable) {
  TempFolder folder;
  const Text path = folder / "ledger";
  FileLock owner(path, FileLock::Range::PastContent);
  ASSERT_TRUE(owner.Held());
  ASSERT_TRUE(owner.Append("entry", 5));
  // The owner lives in this same thread, so an attempt that waited would never return; TryExisting
  // has to give up instead.
  EXPECT_FALSE(FileLock::TryExisting(path, FileLock::Range::PastContent).Held());
  // OpenForReading would not do here, as it refuses a file that someone holds open for writing.
  // Windows enforces byte-range locks against reads as well, so the entry is readable only because
  // the locked range lies beyond it.
  File reader = File::OpenShared(path);
  ASSERT_TRUE(reader.IsOpen());
  char buffer[16] = {};
  EXPECT_EQ(reader.Read(buffer, sizeof buffer), std::optional<std::size_t>(5));
  EXPECT_EQ(std::string(buffer, 5), "entry");
  EXPECT_FALSE(FileLock::TryExisting(folder / "missing").Held());
}

TEST(WindowsFiles, IdentityTellsNamesOfOneFileFromTwoFiles) {
  TempFolder folder;
  // Equal content and equal size leave the inode to tell the two files apart.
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
    // A state taken through a handle must equal one taken by path, or a file could not be checked
    // against an earlier QueryPath once it is open.
    EXPECT_TRUE(SamePathState(*a, *open.Info()));
  }
  // Five bytes instead of four: the size alone shows the change, even if both writes fall within
  // one tick of the file's time stamp.
  WriteFile(folder / "a", "other");
  EXPECT_FALSE(SamePathState(*a, *QueryPath(folder / "a")));
  EXPECT_FALSE(QueryPath(folder / "missing"));
  EXPECT_EQ(QueryPath(folder.text())->kind, PathKind::Folder);
}

TEST(WindowsFiles, TheLockWaitsForItsHolder) {
  TempFolder folder;
  const Text path = folder / "log.lock";
  // Held by pointer so that the lock can be released in the middle of the test. A slow start of
  // the other thread cannot fail the check after the pause, since "taken" is then false as well.
  auto held = std::make_unique<FileLock>(path);
  ASSERT_TRUE(held->Held());
  std::atomic<bool> taken{false};
  std::thread other([&] {
    FileLock lock(path);
    taken = lock.Held();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(taken.load());
  // Release comes before join: the other thread sits in the FileLock constructor until then, and
  // joining first would wait forever.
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
  // Callers append a relative path directly to this text, so the closing separator is part of the
  // result.
  EXPECT_EQ(documents.back(), '\\');
  EXPECT_EQ(KindOfPath(documents), PathKind::Folder);

  TempFolder folder;
  char before[MAX_PATH];
  // The current folder belongs to the whole process. It is put back at the end for the tests that
  // follow, and while the TempFolder still exists, because Windows does not remove a folder that
  // is a process's current one.
  GetCurrentDirectoryA(MAX_PATH, before);
  ASSERT_TRUE(SetCurrentFolder(folder.text()));
  EXPECT_EQ(AbsolutePath("a.txt"), folder / "a.txt");
  // Paths with a drive or a server are already absolute and come back as given; neither has to
  // exist.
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
  // The log gets a folder of its own, so the second job, which runs over all of "folder", does not
  // come across it.
  TempFolder logs;
  // The last byte of this path is 0x5C although no separator ends it. Code that looked at single
  // bytes would strip or split there and cut the character in half.
  const Text box = folder.text() + "\\" + odd;
  const Text file = box + "\\" + odd + ".txt";
  ASSERT_TRUE(CreateFolder(box));
  ASSERT_TRUE(WriteWholeFile(file, TextToBytes("content")));
  PasswordSlot password;
  password.Set("30516948");
  std::atomic<bool> stop{false};
  JobSettings settings;
  settings.logFilePath = logs / "log.ini";
  // Settings keep only a pointer, so the password slot has to outlive both jobs.
  settings.password = &password;
  settings.batchFiles = 2;
  test::FakeFrontEnd encrypting(true);
  RunJob(box, encrypting, settings, stop);
  EXPECT_EQ(KindOfPath(file), PathKind::Missing);
  EXPECT_EQ(KindOfPath(file + ".dlx"), PathKind::File);
  test::FakeFrontEnd decrypting(true);
  // Settings and front end are set up as for the first job; what differs is what the job finds,
  // now a .dlx file. It also starts one level higher and must go down through the double-byte
  // folder name to reach it.
  RunJob(folder.text(), decrypting, settings, stop);
  EXPECT_EQ(BytesToText(ReadWholeFile(file)), "content");
  EXPECT_EQ(KindOfPath(file + ".dlx"), PathKind::Missing);
  for (const FileReport& report : decrypting.reports) EXPECT_EQ(report.problem, FileProblem::None) << report.path;
}

}  // namespace
}  // namespace qerith::platform
