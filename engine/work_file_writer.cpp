#include "engine/work_file_writer.h"

#include <algorithm>

#include "common/durable_files.h"
#include "platform/delay.h"

namespace qerith {
namespace {

// The longest a job waits in all for file systems' clocks to pass the time stamps of sources
// just written.
constexpr auto kMostClockWait = std::chrono::milliseconds(3000);

// What a stream that did not get through means for the file.
NoOutput NoOutputOf(const StreamOutcome& streamed) {
  switch (streamed.result) {
    case StreamResult::Stopped:
      return {FileOutcome::Stopped, FileProblem::None};
    case StreamResult::ReadFailed:
      return {FileOutcome::Skipped, FileProblem::Unreadable, streamed.error};
    case StreamResult::Rejected:
      return {FileOutcome::Skipped, streamed.rejectedBecause};
    case StreamResult::Done:
    case StreamResult::Differs:
    case StreamResult::WriteFailed:
      break;
  }
  return {FileOutcome::Failed, FileProblem::OutputNotWritten, streamed.error};
}

// A file where the output may go, of the input's size: it is compared with the output instead of
// written over, since writing the same bytes beside it, making them durable and reading both
// back would cost more than the whole conversion.
struct Existing {
  platform::File file;
  platform::PathInfo state;
};

Existing OpenExisting(const Text& path, std::uint64_t size) {
  Existing existing;
  if (path.empty()) return existing;
  existing.file = platform::File::OpenForReading(path);
  auto state = existing.file.Info();
  if (!state || state->size != size) return Existing();
  existing.state = *state;
  return existing;
}

// The file counts as the output only as it was compared, still under its name, and durable.
bool StillHoldsOutput(const Text& path, Existing& existing) {
  auto now = existing.file.Info();
  auto named = platform::QueryPath(path);
  return now && named && platform::SamePathState(existing.state, *now) &&
         platform::SamePathState(existing.state, *named) && existing.file.Flush();
}

}  // namespace

WorkFileWriter::WorkFileWriter(SharedLedger& ledger, const std::atomic<bool>& stop)
    : ledger_(ledger), stop_(stop), clockWaitLeft_(kMostClockWait.count()) {}

void WorkFileWriter::Discard(WorkFileOutput& output) {
  // Removed next: a late write error of the file does not matter.
  static_cast<void>(output.file.Close());
  platform::DeleteFile(output.workFile);
}

bool WorkFileWriter::GiveUp(WorkFileOutput& output, NoOutput& why, const NoOutput& reason) {
  Discard(output);
  why = reason;
  return false;
}

bool WorkFileWriter::Write(const Request& request, const Transform& transform, WorkFileOutput& output, NoOutput& why) {
  platform::File input;
  if (!OpenSource(request, input, output, why) || !StartWorkFile(request, input, output, why)) return false;
  Existing existing = OpenExisting(request.existing, output.sourceState.size);
  const StreamOutcome streamed = transform(input, output.file, existing.file.IsOpen() ? &existing.file : nullptr);
  if (streamed.result == StreamResult::Differs) {
    existing = Existing();
    return WriteAfterAll(request, transform, output, why);
  }
  if (streamed.result != StreamResult::Done) return GiveUp(output, why, NoOutputOf(streamed));
  auto after = input.Info();
  if (!after || !platform::SamePathState(output.sourceState, *after) || streamed.bytes != output.sourceState.size) {
    return GiveUp(output, why, {FileOutcome::Skipped, FileProblem::ChangedWhileReading});
  }
  if (existing.file.IsOpen()) {
    if (!StillHoldsOutput(request.existing, existing)) {
      existing = Existing();
      return WriteAfterAll(request, transform, output, why);
    }
    Discard(output);
    output.matched = true;
    output.matchedState = existing.state;
  }
  return Finish(request, streamed.bytes, output, why);
}

bool WorkFileWriter::OpenSource(const Request& request, platform::File& input, WorkFileOutput& output, NoOutput& why) {
  input = platform::File::OpenForReading(request.source);
  if (!input.IsOpen()) {
    const platform::SystemError error = platform::LastSystemError();
    const bool missing = platform::KindOfPath(request.source) == platform::PathKind::Missing;
    why = missing ? NoOutput{FileOutcome::Skipped, FileProblem::Missing}
                  : NoOutput{FileOutcome::Skipped, FileProblem::Unreadable, error};
    return false;
  }
  auto state = input.Info();
  if (!state) {
    why = {FileOutcome::Skipped, FileProblem::Unreadable, platform::LastSystemError()};
    return false;
  }
  // The file opened must be the one found not to be passed over.
  if (request.checked && !platform::SameObject(*state, *request.checked)) {
    why = {FileOutcome::Skipped, FileProblem::ChangedWhileReading};
    return false;
  }
  output.source = request.source;
  output.sourceState = *state;
  return true;
}

bool WorkFileWriter::StartWorkFile(const Request& request, platform::File& input, WorkFileOutput& output,
                                   NoOutput& why) {
  if (!CreateWorkFile(request.workFileFor, output, why)) return false;
  // A file system's clock moves in ticks (milliseconds, or two seconds on some disks): a file
  // written within the current tick can be written again within it without its time stamps
  // changing, and then no later look at the source would see the change. The work file was
  // just made, so its time stamp is the clock's now; while the source's equals it, wait for the
  // clock to move on, then take the source's state afresh before reading. A job waits a few
  // seconds at most in all: where a clock does not move at all, its time stamps tell nothing.
  for (int wait = 1;; wait = std::min(2 * wait, 64)) {
    auto made = output.file.Info();
    if (!made || made->modified != output.sourceState.modified || clockWaitLeft_.load() <= 0) return true;
    if (stop_.load(std::memory_order_relaxed)) return GiveUp(output, why, {FileOutcome::Stopped, FileProblem::None});
    Discard(output);
    platform::Delay(wait);
    clockWaitLeft_ -= wait;
    if (!CreateWorkFile(request.workFileFor, output, why)) return false;
    auto state = input.Info();
    if (!state)
      return GiveUp(output, why, {FileOutcome::Skipped, FileProblem::Unreadable, platform::LastSystemError()});
    output.sourceState = *state;
  }
}

bool WorkFileWriter::CreateWorkFile(const Text& workFileFor, WorkFileOutput& output, NoOutput& why) {
  output.workFile = TemporarySiblingPath(workFileFor);
  ledger_.WillCreate(output.workFile);  // before it exists, so that no other job takes it for a leftover
  output.file = platform::File::CreateNew(output.workFile, /*hidden=*/true);
  if (output.file.IsOpen()) return true;
  why = {FileOutcome::Failed, FileProblem::OutputNotWritten, platform::LastSystemError()};
  return false;
}

bool WorkFileWriter::WriteAfterAll(const Request& request, const Transform& transform, WorkFileOutput& output,
                                   NoOutput& why) {
  // The file compared with differs, or cannot be kept as the output: the output is written.
  Discard(output);
  Request again = request;
  again.existing.clear();
  return Write(again, transform, output, why);
}

bool WorkFileWriter::Finish(const Request& request, std::uint64_t bytes, WorkFileOutput& output, NoOutput& why) {
  // What the output holds: the input's size, or, for a format that adds to it, what was written.
  output.bytes = bytes;
  if (auto info = output.file.Info()) {
    output.device = info->device;
    output.bytes = info->size;
  }
  // Outputs of a group are made durable together, by file system, and need no open handle.
  if (request.closeWhenWritten && !output.file.Close()) {
    return GiveUp(output, why, {FileOutcome::Failed, FileProblem::OutputNotWritten, platform::LastSystemError()});
  }
  output.writtenAt = std::chrono::steady_clock::now();
  return true;
}

}  // namespace qerith
