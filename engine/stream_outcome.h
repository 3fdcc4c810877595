#pragma once
// How streaming one file's content into its output ended.
#include <cstdint>

#include "engine/file_report.h"
#include "platform/system_error.h"

namespace qerith {

enum class StreamResult {
  Done,         // the whole input went through; with a file to compare with, it held exactly the output
  Differs,      // the file compared with does not hold the output (the run ended early)
  ReadFailed,   // the input could not be read
  WriteFailed,  // the output could not be written
  Stopped,      // the job asked to stop
  Rejected,     // the input is not what the format reads (see the problem)
};

struct StreamOutcome {
  StreamOutcome() = default;
  StreamOutcome(StreamResult result_, std::uint64_t bytes_, platform::SystemError error_ = {})
      : result(result_), bytes(bytes_), error(error_) {}

  StreamResult result = StreamResult::Done;
  std::uint64_t bytes = 0;      // read from the input
  platform::SystemError error;  // why reading or writing failed, when the system said
  FileProblem rejectedBecause = FileProblem::None;
};

}  // namespace qerith
