#include "platform/files.h"

#include <mutex>
#include <string>
#include <unordered_set>

#include "platform/paths.h"
#include "platform/win32/code_page_text.h"
#include "platform/win32/kernel32.h"
#include "platform/win32/windows_api.h"

namespace qerith::platform {
namespace {

namespace k32 = win32::kernel32;

// From 1601-01-01, where file times count from, to 1970-01-01, in units of 100 ns.
constexpr std::int64_t kFileTimeToUnixEpoch = 116444736000000000;
// ReadFile and WriteFile count in DWORD; larger requests go in pieces.
constexpr std::size_t kLargestTransfer = 1u << 30;

HANDLE Handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
std::intptr_t Value(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

std::int64_t Nanoseconds(const FILETIME& time) {
  std::int64_t ticks =
      static_cast<std::int64_t>(static_cast<std::uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime);
  return (ticks - kFileTimeToUnixEpoch) * 100;
}

// Windows lets no program without administrator rights flush a whole volume, so every file is
// flushed as it closes: the handles written since their last flush are kept here.
class UnflushedHandles {
 public:
  void Written(HANDLE handle) {
    std::lock_guard<std::mutex> guard(lock_);
    handles_.insert(handle);
  }
  // Whether the handle was written since its last flush; it counts as flushed afterwards.
  bool Take(HANDLE handle) {
    std::lock_guard<std::mutex> guard(lock_);
    return handles_.erase(handle) != 0;
  }

 private:
  std::mutex lock_;
  std::unordered_set<HANDLE> handles_;
};

UnflushedHandles& Unflushed() {
  static UnflushedHandles handles;
  return handles;
}

std::uint64_t Join(DWORD high, DWORD low) { return static_cast<std::uint64_t>(high) << 32 | low; }

// Whether the last character is a separator; the last byte alone may be the second half of a
// double-byte character.
bool EndsInSeparator(const Text& path) {
  std::size_t last = win32::LastCharacterStart(CP_ACP, path);
  return !path.empty() && last == path.size() - 1 && IsPathSeparator(path[last]);
}

PathKind KindFromAttributes(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::Folder : PathKind::File;
}

// Operations that Windows offers only from Vista on: looked up, and done without where missing.
using GetInfoByHandleEx = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
using SetInfoByHandle = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);

GetInfoByHandleEx FindGetInfoByHandleEx() {
  static const auto address =
      reinterpret_cast<GetInfoByHandleEx>(win32::FindOperation(k32::kLibrary, "GetFileInformationByHandleEx"));
  return address;
}

SetInfoByHandle FindSetInfoByHandle() {
  static const auto address =
      reinterpret_cast<SetInfoByHandle>(win32::FindOperation(k32::kLibrary, "SetFileInformationByHandle"));
  return address;
}

std::optional<PathInfo> InfoOfHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION data{};
  if (!k32::GetFileInformationByHandle(handle, &data)) return std::nullopt;
  PathInfo info;
  info.kind = k32::GetFileType(handle) != FILE_TYPE_DISK ? PathKind::Other : KindFromAttributes(data.dwFileAttributes);
  info.size = Join(data.nFileSizeHigh, data.nFileSizeLow);
  info.modified = Nanoseconds(data.ftLastWriteTime);
  info.device = data.dwVolumeSerialNumber;
  info.inode = Join(data.nFileIndexHigh, data.nFileIndexLow);
  // The change time moves with every write, also one that puts the last write time back.
  FILE_BASIC_INFO basic{};
  if (auto get = FindGetInfoByHandleEx(); get != nullptr && get(handle, FileBasicInfo, &basic, sizeof basic)) {
    info.changed = basic.ChangeTime.QuadPart;
  }
  return info;
}

// Symbolic links and junctions; other reparse points (files kept elsewhere by a cloud service,
// deduplicated files) are the files and folders they show.
bool IsLinkEntry(const WIN32_FIND_DATAA& entry) {
  return (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (entry.dwReserved0 == IO_REPARSE_TAG_SYMLINK || entry.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
}

bool IsLinkPath(const Text& path) {
  WIN32_FIND_DATAA entry{};
  HANDLE search = k32::FindFirstFileA(path.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return false;
  k32::FindClose(search);
  return IsLinkEntry(entry);
}

// A file that is a regular file on a disk, or nothing (the handle is then closed).
HANDLE KeepIfRegularFile(HANDLE handle) {
  if (handle == INVALID_HANDLE_VALUE) return handle;
  auto info = InfoOfHandle(handle);
  if (!info || info->kind != PathKind::File) {
    k32::CloseHandle(handle);
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

}  // namespace

std::optional<PathInfo> QueryPath(const Text& path) {
  if (path.empty()) return std::nullopt;
  // Asking for the attributes only is not refused by other programs' sharing modes; backup
  // semantics let folders open too. Links are followed.
  HANDLE handle =
      k32::CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    auto info = InfoOfHandle(handle);
    k32::CloseHandle(handle);
    if (info) return info;
  }
  // Some objects cannot be opened at all (the paging file): what the folder says of them.
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!k32::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  PathInfo info;
  info.kind = KindFromAttributes(data.dwFileAttributes);
  info.size = Join(data.nFileSizeHigh, data.nFileSizeLow);
  info.modified = Nanoseconds(data.ftLastWriteTime);
  return info;
}

PathKind KindOfPath(const Text& path) {
  auto info = QueryPath(path);
  return info ? info->kind : PathKind::Missing;
}

File File::OpenForReading(const Text& path) {
  if (path.empty()) return File();
  // Others may read the file meanwhile, but a program that has it open for writing keeps us out.
  HANDLE handle = k32::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  handle = KeepIfRegularFile(handle);
  return handle == INVALID_HANDLE_VALUE ? File() : File(Value(handle));
}

File File::OpenShared(const Text& path) {
  if (path.empty()) return File();
  HANDLE handle = k32::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  handle = KeepIfRegularFile(handle);
  return handle == INVALID_HANDLE_VALUE ? File() : File(Value(handle));
}

File File::CreateNew(const Text& path, bool hidden) {
  if (path.empty()) return File();
  HANDLE handle = k32::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   hidden ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_NORMAL, nullptr);
  return handle == INVALID_HANDLE_VALUE ? File() : File(Value(handle));
}

File File::CreateOrTruncate(const Text& path) {
  if (path.empty()) return File();
  // Opened, checked and only then truncated: CREATE_ALWAYS would refuse hidden files and
  // reset the attributes of the file it replaces.
  HANDLE handle =
      k32::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  handle = KeepIfRegularFile(handle);
  if (handle == INVALID_HANDLE_VALUE) return File();
  File file(Value(handle));
  if (!file.Truncate(0)) return File();
  return file;
}

File File::OpenForAppending(const Text& path) {
  if (path.empty()) return File();
  HANDLE handle = k32::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return File();
  File file(Value(handle));
  // Write access is needed to flush and to truncate, so the end is found once here; the
  // callers hold the file's lock while they append.
  LARGE_INTEGER zero{};
  if (!k32::SetFilePointerEx(handle, zero, nullptr, FILE_END)) return File();
  return file;
}

std::optional<std::size_t> File::Read(void* buffer, std::size_t size) {
  if (!IsOpen()) return std::nullopt;
  DWORD got = 0;
  const auto wanted = static_cast<DWORD>(size < kLargestTransfer ? size : kLargestTransfer);
  if (!k32::ReadFile(Handle(handle_), buffer, wanted, &got, nullptr)) return std::nullopt;
  return static_cast<std::size_t>(got);
}

bool File::WriteAll(const void* data, std::size_t size) {
  if (!IsOpen()) return false;
  auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const auto piece = static_cast<DWORD>(size < kLargestTransfer ? size : kLargestTransfer);
    DWORD written = 0;
    Unflushed().Written(Handle(handle_));
    if (!k32::WriteFile(Handle(handle_), p, piece, &written, nullptr) || written == 0) return false;
    p += written;
    size -= written;
  }
  return true;
}

namespace {

OVERLAPPED At(std::uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

}  // namespace

// A synchronous handle given an OVERLAPPED structure reads and writes at its offset.
std::optional<std::size_t> File::ReadAt(void* buffer, std::size_t size, std::uint64_t offset) {
  if (!IsOpen()) return std::nullopt;
  auto* p = static_cast<char*>(buffer);
  std::size_t got = 0;
  while (got < size) {
    const std::size_t left = size - got;
    const auto wanted = static_cast<DWORD>(left < kLargestTransfer ? left : kLargestTransfer);
    OVERLAPPED at = At(offset + got);
    DWORD n = 0;
    if (!k32::ReadFile(Handle(handle_), p + got, wanted, &n, &at)) {
      if (k32::GetLastError() == ERROR_HANDLE_EOF) break;
      return std::nullopt;
    }
    if (n == 0) break;
    got += n;
  }
  return got;
}

bool File::WriteAt(const void* data, std::size_t size, std::uint64_t offset) {
  if (!IsOpen()) return false;
  auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const auto piece = static_cast<DWORD>(size < kLargestTransfer ? size : kLargestTransfer);
    OVERLAPPED at = At(offset);
    DWORD written = 0;
    Unflushed().Written(Handle(handle_));
    if (!k32::WriteFile(Handle(handle_), p, piece, &written, &at) || written == 0) return false;
    p += written;
    offset += written;
    size -= written;
  }
  return true;
}

bool File::Flush() {
  if (!IsOpen()) return false;
  Unflushed().Take(Handle(handle_));
  if (k32::FlushFileBuffers(Handle(handle_))) return true;
  Unflushed().Written(Handle(handle_));  // still to be flushed
  return false;
}

// The system writes back by itself; flushing waits for it at the latest.
void File::StartWriteback(std::uint64_t, std::uint64_t) {}

// Unbuffered writes need the file opened that way from the start; files here are not.
bool File::SetDirectWrites(bool direct) { return !direct; }

bool File::Truncate(std::uint64_t size) {
  if (!IsOpen()) return false;
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(size);
  if (!k32::SetFilePointerEx(Handle(handle_), at, nullptr, FILE_BEGIN)) return false;
  Unflushed().Written(Handle(handle_));
  return k32::SetEndOfFile(Handle(handle_));
}

std::optional<PathInfo> File::Info() const {
  if (!IsOpen()) return std::nullopt;
  return InfoOfHandle(Handle(handle_));
}

// A file written since its last flush is flushed first, and a failure shows as a failed close.
bool File::Close() {
  if (!IsOpen()) return true;
  HANDLE handle = Handle(handle_);
  handle_ = -1;
  const bool flushed = !Unflushed().Take(handle) || k32::FlushFileBuffers(handle);
  return k32::CloseHandle(handle) && flushed;
}

bool RenameNoReplace(const Text& from, const Text& to) {
  return !from.empty() && !to.empty() && k32::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH);
}

bool SetHidden(const Text& path, bool hidden) {
  const DWORD attributes = k32::GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  DWORD wanted = hidden ? (attributes | FILE_ATTRIBUTE_HIDDEN) : (attributes & ~DWORD{FILE_ATTRIBUTE_HIDDEN});
  if (wanted == 0) wanted = FILE_ATTRIBUTE_NORMAL;
  return wanted == attributes || k32::SetFileAttributesA(path.c_str(), wanted);
}

bool RenameReplacing(const Text& from, const Text& to) {
  return !from.empty() && !to.empty() &&
         k32::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

// DeleteFileA refuses folders by itself.
bool DeleteFile(const Text& path) { return !path.empty() && k32::DeleteFileA(path.c_str()); }

bool CreateFolder(const Text& path) { return !path.empty() && k32::CreateDirectoryA(path.c_str(), nullptr); }

// Windows offers no flush of a folder's entries; its file systems journal them themselves.
bool FlushFolder(const Text& folder) { return folder.empty() || KindOfPath(folder) == PathKind::Folder; }

// Flushing a whole volume needs administrator rights, and it waits for every program's writes.
// This program's files were flushed as they closed, so nothing of its own is left to flush.
bool FlushFileSystemOf(const Text& path) { return path.empty() || KindOfPath(path) != PathKind::Missing; }

std::optional<EntryKind> KindOfEntry(const Text& path) {
  if (path.empty()) return std::nullopt;
  WIN32_FIND_DATAA entry{};
  HANDLE search = k32::FindFirstFileA(path.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return std::nullopt;
  k32::FindClose(search);
  const bool folderEntry = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (IsLinkEntry(entry)) return folderEntry ? EntryKind::LinkToFolder : EntryKind::LinkToFile;
  return folderEntry ? EntryKind::Folder : EntryKind::File;
}

// Windows runs what its name says is runnable; there is no mark to set.
bool MakeExecutable(const Text& path) { return KindOfPath(path) == PathKind::File; }

bool ListFolder(const Text& folder, const std::function<void(const Text& name, EntryKind kind)>& visit) {
  Text pattern = folder;
  if (!pattern.empty() && !EndsInSeparator(pattern)) pattern += '\\';
  pattern += "*.*";
  WIN32_FIND_DATAA entry{};
  HANDLE search = k32::FindFirstFileA(pattern.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) {
    // A drive's root lists no "." and "..": empty, it has no entry at all.
    return k32::GetLastError() == ERROR_FILE_NOT_FOUND && KindOfPath(folder.empty() ? "." : folder) == PathKind::Folder;
  }
  do {
    const char* name = entry.cFileName;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    const bool folderEntry = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    EntryKind kind = folderEntry ? EntryKind::Folder : EntryKind::File;
    if (IsLinkEntry(entry)) kind = folderEntry ? EntryKind::LinkToFolder : EntryKind::LinkToFile;
    visit(Text(name), kind);
  } while (k32::FindNextFileA(search, &entry));
  k32::FindClose(search);
  return true;
}

DeletionOutcome DeleteIfUnchanged(const Text& path, const PathInfo& expected) {
  if (path.empty()) return DeletionOutcome::Changed;
  if (IsLinkPath(path)) {
    // A link named directly: removing it leaves what it leads to as it was.
    auto now = QueryPath(path);
    if (!now || !SamePathState(*now, expected)) return DeletionOutcome::Changed;
    return k32::DeleteFileA(path.c_str()) ? DeletionOutcome::Deleted : DeletionOutcome::Failed;
  }
  // Opened without sharing: refused while any other program has the file open, and no one
  // can open it until it is gone. It is checked and deleted through this one handle.
  HANDLE handle = k32::CreateFileA(path.c_str(), DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = k32::GetLastError();
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) return DeletionOutcome::InUse;
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? DeletionOutcome::Changed
                                                                          : DeletionOutcome::Failed;
  }
  auto held = InfoOfHandle(handle);
  if (!held || !SamePathState(*held, expected)) {
    k32::CloseHandle(handle);
    return DeletionOutcome::Changed;
  }
  if (auto set = FindSetInfoByHandle()) {
    // FILE_DISPOSITION_INFO, whose one member the headers' DeleteFile macro renames.
    struct {
      BOOLEAN deleteFile;
    } disposition{TRUE};
    const bool marked = set(handle, FileDispositionInfo, &disposition, sizeof disposition);
    k32::CloseHandle(handle);  // the file goes as its last handle closes
    return marked ? DeletionOutcome::Deleted : DeletionOutcome::Failed;
  }
  // Without deletion through a handle (Windows XP): the checks above, then deletion by name.
  k32::CloseHandle(handle);
  return k32::DeleteFileA(path.c_str()) ? DeletionOutcome::Deleted : DeletionOutcome::Failed;
}

}  // namespace qerith::platform
