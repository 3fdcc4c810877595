#pragma once
// Converts files one at a time, in pieces: a file becomes its ".dlx" sibling enciphered with
// RC4 under the password in force, and a ".dlx" file comes back under the name that the name
// log holds for its content. Outputs are written to work files and committed in groups: made
// durable, moved to their names without replacing other files, their name records made
// durable, and only then their sources deleted.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "common/program_values.h"
#include "common/text.h"
#include "engine/cipher_stream.h"
#include "engine/file_report.h"
#include "platform/files.h"

namespace qerith {

class NameLog;
class NameStore;

class FileConverter {
 public:
  using ReportSink = std::function<void(const FileReport&)>;

  // Up to `batchFiles` outputs are committed together (1 commits each file at once); a group
  // is also committed once it holds 64 MiB or its first output waited a second.
  FileConverter(NameLog& nameLog, NameStore& store, const PasswordSlot& password, const std::atomic<bool>& stop,
                ReportSink report, std::size_t batchFiles = 1);
  ~FileConverter();  // abandons what was not committed
  FileConverter(const FileConverter&) = delete;
  FileConverter& operator=(const FileConverter&) = delete;

  // Encrypts the file into path + ".dlx"; true when the output was written.
  bool EncryptFile(const Text& path, bool deleteSource);
  // Restores the ".dlx" file under its recorded name in its folder.
  void DecryptFile(const Text& path, bool deleteSource);
  // Commits every output written so far; reports each file.
  void Commit();
  // Removes the work files of outputs not yet committed; their sources stay as they are.
  void Abandon();
  bool StopRequested() const { return stop_.load(std::memory_order_relaxed); }

 private:
  struct Pending {
    bool encrypting = true;
    Text source;
    platform::PathInfo sourceState;
    Text temporary;
    platform::File output;
    Text target;
    Text digest;
    Text name;  // the recorded name, for encryptions
    bool deleteSource = false;
    std::uint64_t bytes = 0;
    std::uint64_t device = 0;  // the file system of the work file
    std::chrono::steady_clock::time_point writtenAt;
    // The file at `target` already held exactly the output, so none was written; it was made
    // durable and was in this state.
    bool matched = false;
    platform::PathInfo matchedState;
  };

  // Streams `source` through RC4 into a new work file beside `workFileFor`, hashing the
  // enciphered side (the output when encrypting, the input when decrypting). Where the file
  // `sameAs` may already hold the output, the output is compared with it first and written
  // only if it differs.
  bool Convert(const Text& source, const Text& workFileFor, bool hashOutput, Pending& pending,
               const Text& sameAs = Text());
  void Queue(Pending pending);
  void Report(const Text& path, FileOutcome outcome, FileProblem problem, const Text& output = Text(),
              std::uint64_t bytes = 0);
  bool SourceMayBeDeleted(const Pending& pending, bool recordsSaved, FileProblem& problem) const;

  NameLog& nameLog_;
  NameStore& store_;
  const PasswordSlot& password_;
  const std::atomic<bool>& stop_;
  ReportSink report_;
  std::size_t batchFiles_;
  std::vector<Pending> pending_;
  std::uint64_t pendingBytes_ = 0;
  CipherStream stream_;
  std::chrono::milliseconds clockWaitLeft_;  // what the job may still wait for clocks to move
};

}  // namespace qerith
