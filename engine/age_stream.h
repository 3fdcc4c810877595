#pragma once
// A file's content into or out of the age format, streamed from one open file into another on
// the calling thread; and the names of ".age" files.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

#include "age/status.h"
#include "engine/age_job.h"
#include "engine/file_report.h"
#include "engine/stream_outcome.h"
#include "engine/written_behind.h"
#include "platform/files.h"
#include "text/text.h"

namespace qerith {

struct AgeStreamFiles {
  platform::File& input;
  platform::File& output;  // a new file, written from its start
  WrittenBehind& behind;   // writes the output
  const std::atomic<bool>& stop;
  const std::function<void(std::uint64_t bytes)>& pieces;  // told each piece read, if set
};

// Encrypts the input for the settings' recipients (sealing `name`, when given) or passphrase.
StreamOutcome SealToAge(const AgeJobSettings& settings, std::optional<Utf8View> name, const AgeStreamFiles& files);
// Decrypts the input with the settings' keys; `sealedName` gets the name sealed inside, if any.
// Done only once the last chunk authenticated: the output of any other outcome is partial.
StreamOutcome OpenAge(const AgeJobSettings& settings, const AgeStreamFiles& files, std::optional<Utf8>& sealedName);

// How a job reports an age file that gave no output.
FileProblem ProblemOfAge(age::Problem problem);

bool IsAgeFileName(const Text& path);
// "<name> (n).age" for "<name>.age".
Text NumberedAgeName(const Text& name, int n);
// The file's own name without ".age"; empty when nothing is left.
Text NameWithoutAgeExtension(const Text& path);

}  // namespace qerith
