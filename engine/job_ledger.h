#pragma once
// What a running job has in flight, in a file beside the name log that the job keeps locked for
// as long as it runs: the work files it writes, and each source it deleted with the file that
// now holds its content. Other jobs read it to tell a running job's work files from those that a
// killed job left behind (which they remove), and never to delete a file that a running job
// relies on. A ledger whose lock no one holds belongs to a job that no longer runs.
#include <compare>
#include <cstdint>
#include <optional>
#include <set>
#include <utility>

#include "text/text.h"
#include "platform/file_lock.h"
#include "platform/files.h"

namespace qerith {

class NameStore;

// The largest ledger that is read: far more than a job writes (about 200 bytes a file it
// converts, so a job of more than a million files). Of a larger one, a running job's is read as
// far as this; one whose job no longer runs is removed without being read.
inline constexpr std::uint64_t kLedgerSizeLimit = std::uint64_t{256} << 20;

struct FileObject {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  static FileObject Of(const platform::PathInfo& info) { return {info.device, info.inode}; }
  auto operator<=>(const FileObject&) const = default;
};

class JobLedger {
 public:
  // Starts this job's ledger beside the store's log file. Ledgers of jobs that no longer run are
  // removed first, with every work file they name that is still there.
  explicit JobLedger(NameStore& store);
  ~JobLedger();  // this job's ledger goes
  JobLedger(const JobLedger&) = delete;
  JobLedger& operator=(const JobLedger&) = delete;

  // Whether a file named `name` beside the log file named `logFileName` is a job's ledger: the
  // log's name, ".job-" and the digits of UniqueDigits, nothing else. A user's file that merely
  // begins like one is the user's.
  static bool IsLedgerName(const Text& logFileName, const Text& name);

  // Records a work file before it is created.
  void WillCreate(const Text& workFilePath);
  // Whether the file at `path`, named like a work file, is one that a running job writes (this
  // one included).
  bool IsLiveWorkFile(const Text& path);
  // The files that running jobs (this one included) rely on: each holds the content of a source
  // that its job deleted. Call under the store's lock.
  std::set<FileObject> ReliedUpon();
  // Records, before the deletion, that `source` is deleted with `output` holding its content.
  // Call under the store's lock, in the same turn as ReliedUpon.
  void WillDelete(FileObject source, FileObject output);

  const Text& path() const { return path_; }

 private:
  struct WorkFile {
    FileObject folder;
    Text name;
    auto operator<=>(const WorkFile&) const = default;
  };
  struct Content {
    std::set<WorkFile> workFiles;
    std::set<FileObject> reliedUpon;
  };
  // Reads the ledgers of other jobs: those still running into the result, the others removed
  // with their work files. Call under the store's lock.
  Content OthersRunning();
  static Content Parse(const Text& bytes);
  static std::optional<WorkFile> WorkFileAt(const Text& path);

  NameStore& store_;
  Text path_;
  std::optional<platform::FileLock> lock_;  // held while the job runs; also how the ledger is written
  Content mine_;
};

}  // namespace qerith
