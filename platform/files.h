#pragma once
// Files and folders of the operating system, behind one small portable interface.
// Every operation reports failure by its result; none throws.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "text/text.h"

namespace qerith::platform {

enum class PathKind { Missing, File, Folder, Other };

// What the system knows of a path; `device` and `inode` tell two names of one object apart
// from two objects.
struct PathInfo {
  PathKind kind = PathKind::Missing;
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // modification time in nanoseconds, only compared for equality
  // The time the file's content or its entry last changed (a rewrite that restores the
  // modification time still moves it); 0 where the system does not tell.
  std::int64_t changed = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

bool SamePathState(const PathInfo& a, const PathInfo& b);  // same object, size and both times
bool SameObject(const PathInfo& a, const PathInfo& b);     // same device and inode

[[nodiscard]] std::optional<PathInfo> QueryPath(const Text& path);  // follows links; nullopt when missing
// Follows links. Missing only when nothing is there; Other also for a path that is there but
// that the system refuses to examine (a folder on the way that cannot be entered).
PathKind KindOfPath(const Text& path);

// An open file; closed when it goes out of scope. Move-only.
class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens a regular file for reading while others may read it but (where the system allows
  // saying so) not write it. Folders and other kinds are refused.
  static File OpenForReading(const Text& path);
  // Opens a file for reading while others may read, write or delete it: a record that its
  // owner keeps appending to.
  static File OpenShared(const Text& path);
  // Creates a file that must not exist yet; `hidden` hides it where hiding is an attribute
  // (on other systems a leading "." in the name hides it).
  static File CreateNew(const Text& path, bool hidden = false);
  // Creates or truncates a regular file for writing, opened exclusively where the system allows.
  static File CreateOrTruncate(const Text& path);
  // Opens or creates a file for appending at its end.
  static File OpenForAppending(const Text& path);

  bool IsOpen() const { return handle_ >= 0; }
  // Bytes read into `buffer`; 0 at the end; nullopt on a read error.
  [[nodiscard]] std::optional<std::size_t> Read(void* buffer, std::size_t size);
  [[nodiscard]] bool WriteAll(const void* data, std::size_t size);
  // Reads or writes at a position without moving the file's position, so that several threads
  // may use one file at once. ReadAt gives fewer bytes than asked only at the file's end.
  [[nodiscard]] std::optional<std::size_t> ReadAt(void* buffer, std::size_t size, std::uint64_t offset);
  [[nodiscard]] bool WriteAt(const void* data, std::size_t size, std::uint64_t offset);
  [[nodiscard]] bool Flush();  // the written bytes reach the disk
  // Asks the system to start writing a range to the disk without waiting for it; a hint.
  void StartWriteback(std::uint64_t offset, std::uint64_t size);
  // Writes from now on go straight to the disk, bypassing the system's cache, or no longer do.
  // Direct writes need buffers, sizes and offsets that are multiples of kDirectAlignment.
  // False when the file system does not offer it; writes then stay as they were.
  bool SetDirectWrites(bool direct);
  static constexpr std::size_t kDirectAlignment = 4096;
  [[nodiscard]] bool Truncate(std::uint64_t size);
  [[nodiscard]] std::optional<PathInfo> Info() const;
  [[nodiscard]] bool Close();  // false when a delayed write error surfaced

 private:
  explicit File(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = -1;
};

[[nodiscard]] bool RenameNoReplace(const Text& from, const Text& to);  // fails when `to` exists
bool SetHidden(const Text& path, bool hidden);                         // true where hiding is not an attribute
[[nodiscard]] bool RenameReplacing(const Text& from, const Text& to);  // atomically replaces `to`
bool DeleteFile(const Text& path);                                     // files only, never folders
bool CreateFolder(const Text& path);                                   // one level; false when it exists
[[nodiscard]] bool FlushFolder(const Text& folder);                    // the folder's entries reach the disk
// Everything written on that file system reaches the disk. (Windows, where only administrators
// may flush a volume, flushes every written file as it closes, and this adds nothing.)
[[nodiscard]] bool FlushFileSystemOf(const Text& path);

// What a folder entry is. Links (symbolic links, and junctions on Windows) are told apart by
// what they lead to; a link that leads nowhere counts as a link to a file.
enum class EntryKind { File, Folder, LinkToFile, LinkToFolder, Other };

// What the entry at `path` itself is, a link not followed; nullopt when there is none.
std::optional<EntryKind> KindOfEntry(const Text& path);
// Lets everyone who may read the file run it too (a script); true where files need no such mark.
bool MakeExecutable(const Text& path);

// Calls `visit` for every entry of the folder other than "." and "..", in the order the
// system lists them. False when the folder cannot be listed.
bool ListFolder(const Text& folder, const std::function<void(const Text& name, EntryKind kind)>& visit);

// How deleting a source that must be exactly as it was read ended.
enum class DeletionOutcome {
  Deleted,
  Changed,  // not the object, size or times expected: kept
  InUse,    // another program has it open: kept
  Failed,   // the system refused: kept
};
// Deletes the file only when it is still the object of `expected`, with its size and both
// times, and no other program holds it open (a write lease where the file system offers
// leases, an open without sharing on Windows); where neither can be had, the exact checks
// alone decide. A link is removed, never what it leads to.
[[nodiscard]] DeletionOutcome DeleteIfUnchanged(const Text& path, const PathInfo& expected);

}  // namespace qerith::platform
