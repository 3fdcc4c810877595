#pragma once
// Outputs committed together, one record per file: their work files made durable (once per file
// system for many), each moved to its name without replacing another file, the new names made
// durable; then, under the name store's lock, their name records and password checks made
// durable together, and only then their sources deleted by the rules of
// engine/source_deletion.h. Whatever the format, an output is a work file, a target and, where
// the format names its outputs in the log, a log entry.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "engine/file_report.h"
#include "engine/job_ledger.h"
#include "engine/password_check.h"
#include "engine/shared_ledger.h"
#include "engine/work_file_writer.h"
#include "platform/system_error.h"
#include "text/text.h"

namespace qerith {

class NameLog;
class NameStore;

// What the name log gets for an output: the source's name under the output's digest
// (check.digest), and the password check.
struct LogEntry {
  LogName name;
  CheckRecord check;
};

// One output of a group, from its work file to its report.
struct GroupedOutput {
  WorkFileOutput written;
  Text target;                                          // where it goes
  Text (*numbered)(const Text& name, int n) = nullptr;  // the names tried when the target is taken
  std::optional<LogEntry> logEntry;                     // made durable before its source goes
  std::optional<CheckRecord> checkMark;                 // made durable with the log entries
  FileOutcome done = FileOutcome::Encrypted;            // what became of the source once placed
  bool deleteSource = false;
  FileProblem keptBecause = FileProblem::None;  // why the source stays whatever happens
  FileProblem caveat = FileProblem::None;       // told whether or not the source was to go
  // What the commit finds.
  bool durable = true;
  Text placed;  // empty where the output could not be placed
  platform::PathInfo placedState;
  bool nameComesBack = true;                // by the job's log, for an output under its own name
  FileProblem problem = FileProblem::None;  // why the source stays
  platform::SystemError error;              // why the system refused, where it did
};

class OutputGroup {
 public:
  using ReportSink = std::function<void(const FileReport&)>;

  void Add(GroupedOutput output);
  bool Empty() const { return outputs_.empty(); }
  // Whether the group is to be committed: it holds `mostFiles` outputs or 64 MiB, or its first
  // output has waited a second.
  bool Due(std::size_t mostFiles) const;
  // Whether it holds a file large enough that finishing it is worth a helper thread.
  bool Large() const;

  // Makes the outputs durable and moves each to its name, or removes it.
  void Place();
  // On the job's thread: whether the job's log gives each source's name back for its output.
  void JudgeNames(const NameLog& jobLog);
  // What finishing touches besides the group: only this, so that it may run on a helper thread.
  struct Finisher {
    NameStore& store;
    SharedLedger& ledger;
    std::set<FileObject>& reliedUpon;  // outputs holding the content of sources this job deleted
  };
  // The log entries made durable, then, under the same lock as other processes' jobs, the sources
  // deleted by the rules.
  void Finish(const Finisher& finisher);
  void Report(const ReportSink& report) const;
  // Removes the work files of outputs not committed and reports their sources stopped.
  void Abandon(const ReportSink& report);

 private:
  using FileSystems = std::map<std::uint64_t, Text>;  // a folder of each, by device
  FileSystems MakeDurable(bool single);
  std::set<Text> MoveIntoPlace();  // the folders placed into
  void MakeNamesDurable(bool single, const FileSystems& fileSystems, const std::set<Text>& folders);
  void DeleteSources(const Finisher& finisher, bool logEntriesSaved);
  void WaitForDeleteDelay() const;

  std::vector<GroupedOutput> outputs_;
  std::uint64_t bytes_ = 0;
  bool namesDurable_ = true;
  platform::SystemError namesError_;
};

}  // namespace qerith
