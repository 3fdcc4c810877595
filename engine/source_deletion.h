#pragma once
// When the source of a committed output may be deleted: the rules that keep every content in at
// least one readable file. They are asked in this order, each only once the ones before it allow
// the deletion (a costly answer, such as the log as it stands on disk, is had only where it
// decides), and the first that refuses names the problem:
//
//   the output and its new name are on disk            else OutputNotDurable
//   nothing decided before that the source stays       else that reason
//   the output's name record and check are on disk     else RecordNotSaved
//   the record gives the source's name back whole      else SourceKeptNameUnsafe
//   the source holds no content a job relies on        else SourceKeptReliedUpon
//   the output is still there as it was placed         else OutputNotDurable
//   then, with the output recorded as the holder of the content so that no job deletes it, the
//   source is deleted if it is unchanged                else SourceKeptChanged
//   and held open by no other program                   else SourceKeptInUse
//                                                       (a refusal of the system: SourceNotDeleted)
#include "engine/file_report.h"
#include "platform/files.h"

namespace qerith {

// What the rules ask of one source and its output.
class SourceFacts {
 public:
  virtual ~SourceFacts() = default;
  virtual bool OutputDurable() = 0;
  virtual FileProblem KeptBefore() = 0;  // None when nothing keeps the source yet
  virtual bool NameRecorded() = 0;       // true for an output that needs no record
  virtual bool NameComesBack() = 0;      // true for an output that needs no record
  virtual bool HoldsReliedUponContent() = 0;
  virtual bool OutputStillPlaced() = 0;
  // Records the output as the holder of the source's content, then deletes the source where it
  // is exactly as it was read and open in no other program.
  virtual platform::DeletionOutcome RecordAndDelete() = 0;
};

// Deletes the source where every rule allows it; the problem that kept it otherwise.
FileProblem DeleteSourceByRules(SourceFacts& facts);

}  // namespace qerith
