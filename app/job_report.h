#pragma once
// What a window tells the user when a job has ended without converting every file cleanly:
// the files skipped or failed, the sources kept, the wrong passwords.
#include <cstddef>
#include <vector>

#include "text/text.h"
#include "engine/file_report.h"

namespace qerith {

class JobReport {
 public:
  // How many files the report names one by one; the rest are only counted.
  static constexpr std::size_t kFilesNamed = 10;

  // Takes note of one file's outcome, when it needs telling (a file the user stopped does not).
  void Add(const FileReport& report);
  bool Empty() const { return files_ == 0; }
  // The report's text: the number of files per reason, in the order the reasons first came,
  // then the first files with their reason (and the system's words where it refused), then how
  // many more there were; where a password check refused a file, the checks file
  // `checksFile` (when known) and how to clear it. Line ends are CR LF.
  Utf8 Message(const Text& checksFile = Text()) const;

 private:
  struct Reason {
    Utf8View text;
    std::size_t files = 0;
  };
  struct Named {
    Text path;
    Utf8View reason;
    Utf8 cause;  // the system's words, where it refused
  };
  std::vector<Reason> reasons_;
  std::vector<Named> named_;
  std::size_t files_ = 0;
};

// The reason that the report gives for a problem.
Utf8View ReasonText(FileProblem problem);

}  // namespace qerith
