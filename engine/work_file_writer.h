#pragma once
// One file's conversion into a work file beside where its output goes, whatever the format: the
// source opened and checked, a hidden work file made (recorded in the job's ledger first), the
// content streamed by the format's transform, and the source found unchanged. Where a file may
// already hold exactly the output, the output is compared with it first and written only if it
// differs. Nothing is committed here: that is the output group's (engine/output_group.h).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "engine/file_report.h"
#include "engine/shared_ledger.h"
#include "engine/stream_outcome.h"
#include "platform/files.h"
#include "platform/system_error.h"
#include "text/text.h"

namespace qerith {

// An output written to a work file, not yet committed.
struct WorkFileOutput {
  Text source;
  platform::PathInfo sourceState;  // as it was read
  Text workFile;
  platform::File file;  // open, unless closed for a group
  std::uint64_t bytes = 0;
  std::uint64_t device = 0;  // the file system of the work file
  std::chrono::steady_clock::time_point writtenAt;
  // The file where the output goes already held exactly the output, so none was written; it was
  // made durable and was in this state.
  bool matched = false;
  platform::PathInfo matchedState;
};

// Why a file gave no output.
struct NoOutput {
  NoOutput() = default;
  NoOutput(FileOutcome outcome_, FileProblem problem_, platform::SystemError error_ = {})
      : outcome(outcome_), problem(problem_), error(error_) {}

  FileOutcome outcome = FileOutcome::Skipped;
  FileProblem problem = FileProblem::None;
  platform::SystemError error;
};

class WorkFileWriter {
 public:
  // Streams the whole input into `output`, or, given `existing`, compares what it would write with
  // that file instead (Differs when it does not hold exactly that). Called again from the start
  // when a comparison fails, so it must begin afresh each time.
  using Transform =
      std::function<StreamOutcome(platform::File& input, platform::File& output, platform::File* existing)>;

  struct Request {
    Text source;
    Text workFileFor;                           // the work file goes beside this path
    std::optional<platform::PathInfo> checked;  // the file found not to be passed over
    Text existing;                              // where the output may be already
    bool closeWhenWritten = false;              // outputs committed in groups need no open handle
  };

  WorkFileWriter(SharedLedger& ledger, const std::atomic<bool>& stop);

  // Writes the output, or says why there is none (its work file then gone). Touches nothing but
  // what is read-only, atomic or locked, so that several threads may write at once.
  bool Write(const Request& request, const Transform& transform, WorkFileOutput& output, NoOutput& why);
  // Closes and removes the work file of an output that will not be committed.
  static void Discard(WorkFileOutput& output);

 private:
  bool OpenSource(const Request& request, platform::File& input, WorkFileOutput& output, NoOutput& why);
  // Makes the work file once the file system's clock has passed the source's time stamp.
  bool StartWorkFile(const Request& request, platform::File& input, WorkFileOutput& output, NoOutput& why);
  bool CreateWorkFile(const Text& workFileFor, WorkFileOutput& output, NoOutput& why);
  bool WriteAfterAll(const Request& request, const Transform& transform, WorkFileOutput& output, NoOutput& why);
  bool Finish(const Request& request, std::uint64_t bytes, WorkFileOutput& output, NoOutput& why);
  static bool GiveUp(WorkFileOutput& output, NoOutput& why, const NoOutput& reason);

  SharedLedger& ledger_;
  const std::atomic<bool>& stop_;
  std::atomic<std::int64_t> clockWaitLeft_;  // milliseconds the job may still wait for clocks to move
};

}  // namespace qerith
