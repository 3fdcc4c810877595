#include "engine/output_group.h"

#include <algorithm>

#include "common/durable_files.h"
#include "common/path_parts.h"
#include "engine/name_log.h"
#include "engine/name_log_codec.h"
#include "engine/name_store.h"
#include "engine/piece_sink.h"
#include "engine/restored_name.h"
#include "engine/source_deletion.h"
#include "platform/delay.h"

namespace qerith {
namespace {

// A source is deleted at least this long after its output was written.
constexpr auto kDeleteDelay = std::chrono::milliseconds(1);
// A group of outputs is committed once it holds this much, or once its first output waited this long.
constexpr std::uint64_t kGroupBytes = 64 << 20;
constexpr auto kGroupAge = std::chrono::seconds(1);

// What the deletion rules find for one output of a finishing group.
class OutputFacts final : public SourceFacts {
 public:
  // What the whole group shares while its sources go.
  struct Scene {
    const OutputGroup::Finisher& finisher;
    bool namesDurable;
    platform::SystemError namesError;
    bool logEntriesSaved;
    std::set<FileObject> reliedUpon;   // by this job and every other running one
    std::optional<NameLog> logOnDisk;  // read when first needed
  };
  OutputFacts(GroupedOutput& output, Scene& scene) : output_(output), scene_(scene) {}

  bool OutputDurable() override {
    if (!scene_.namesDurable) output_.error = scene_.namesError;
    return scene_.namesDurable;
  }
  FileProblem KeptBefore() override { return output_.keptBecause; }
  bool NameRecorded() override { return !output_.logEntry || scene_.logEntriesSaved; }
  bool NameComesBack() override {
    if (!output_.logEntry) return true;
    // Under its own name ("a.txt.dlx") the output leads back to its record whatever else the log
    // holds, and the job's log decided; under a numbered one the earliest record of its digest
    // decides, and another process may have written one since this job read the log: that is
    // judged on the log as it stands.
    if (FileNameOfPath(output_.placed) == FileNameOfPath(output_.target)) return output_.nameComesBack;
    if (!scene_.logOnDisk) scene_.logOnDisk.emplace(scene_.finisher.store.LogAsItStands());
    const LogEntry& entry = *output_.logEntry;
    return qerith::NameComesBack(*scene_.logOnDisk, entry.check.digest, entry.name, output_.written.source,
                                 output_.placed);
  }
  // The source must not hold the content of a file that a job deleted: then every content keeps
  // a readable copy, also when a folder holds a file beside its own ".dlx" file.
  bool HoldsReliedUponContent() override {
    return scene_.reliedUpon.count(FileObject::Of(output_.written.sourceState)) != 0;
  }
  // The output that is to hold the source's content must still be there as it was placed.
  bool OutputStillPlaced() override {
    auto now = platform::QueryPath(output_.placed);
    if (!now || now->kind != platform::PathKind::File || !platform::SameObject(*now, output_.placedState) ||
        now->size != output_.written.bytes) {
      return false;
    }
    holder_ = FileObject::Of(*now);
    return true;
  }
  platform::DeletionOutcome RecordAndDelete() override {
    // Recorded before the deletion, so that no other job deletes the holder meanwhile.
    scene_.finisher.ledger.WillDelete(FileObject::Of(output_.written.sourceState), holder_);
    scene_.reliedUpon.insert(holder_);
    scene_.finisher.reliedUpon.insert(holder_);
    const auto outcome = platform::DeleteIfUnchanged(output_.written.source, output_.written.sourceState);
    if (outcome == platform::DeletionOutcome::Failed) output_.error = platform::LastSystemError();
    return outcome;
  }

 private:
  GroupedOutput& output_;
  Scene& scene_;
  FileObject holder_;
};

}  // namespace

void OutputGroup::Add(GroupedOutput output) {
  bytes_ += output.written.bytes;
  outputs_.push_back(std::move(output));
}

bool OutputGroup::Due(std::size_t mostFiles) const {
  if (outputs_.empty()) return false;
  const bool old = std::chrono::steady_clock::now() - outputs_.front().written.writtenAt >= kGroupAge;
  return outputs_.size() >= mostFiles || bytes_ >= kGroupBytes || old;
}

bool OutputGroup::Large() const {
  return std::any_of(outputs_.begin(), outputs_.end(),
                     [](const GroupedOutput& output) { return output.written.bytes > 2 * kPieceSize; });
}

void OutputGroup::Place() {
  const bool single = outputs_.size() == 1 && outputs_.front().written.file.IsOpen();
  const FileSystems fileSystems = MakeDurable(single);
  const std::set<Text> folders = MoveIntoPlace();
  MakeNamesDurable(single, fileSystems, folders);
}

OutputGroup::FileSystems OutputGroup::MakeDurable(bool single) {
  // The work files' bytes reach the disk: one by one for a single file, otherwise once per file
  // system, which costs one flush however many files the group holds.
  FileSystems fileSystems;
  for (GroupedOutput& output : outputs_) {
    WorkFileOutput& written = output.written;
    if (written.matched) continue;  // made durable where it is
    output.durable = !single || written.file.Flush();
    if (!output.durable) output.error = platform::LastSystemError();
    if (!written.file.Close() && output.durable) {
      output.durable = false;
      output.error = platform::LastSystemError();
    }
    fileSystems.emplace(written.device, FolderOfPath(written.workFile));
  }
  if (single) return fileSystems;
  for (const auto& [device, folder] : fileSystems) {
    if (platform::FlushFileSystemOf(folder)) continue;
    const platform::SystemError error = platform::LastSystemError();
    for (GroupedOutput& output : outputs_) {
      if (output.written.device != device || output.written.matched) continue;
      output.durable = false;
      output.error = error;
    }
  }
  return fileSystems;
}

std::set<Text> OutputGroup::MoveIntoPlace() {
  // Each output moves to its name, never over another file.
  std::set<Text> folders;
  for (GroupedOutput& output : outputs_) {
    WorkFileOutput& written = output.written;
    if (written.matched) {
      // Still the file that was compared, or no output at all.
      auto now = platform::QueryPath(output.target);
      if (now && platform::SamePathState(*now, written.matchedState)) {
        output.placed = output.target;
        output.placedState = *now;
      }
      continue;
    }
    if (!output.durable) {
      platform::DeleteFile(written.workFile);
      continue;
    }
    output.placed = PlaceWithoutReplacing(written.workFile, output.target, output.numbered);
    if (output.placed.empty()) {
      output.error = platform::LastSystemError();
      continue;
    }
    folders.insert(FolderOfPath(output.placed));
    if (auto state = platform::QueryPath(output.placed)) output.placedState = *state;
  }
  return folders;
}

void OutputGroup::MakeNamesDurable(bool single, const FileSystems& fileSystems, const std::set<Text>& folders) {
  // The new names reach the disk too before any source goes; where that fails, sources stay.
  auto flushed = [this](bool ok) {
    if (ok || !namesDurable_) return;
    namesDurable_ = false;
    namesError_ = platform::LastSystemError();
  };
  if (!single) {
    for (const auto& [device, folder] : fileSystems) flushed(platform::FlushFileSystemOf(folder));
  } else {
    for (const Text& folder : folders) flushed(platform::FlushFolder(folder));
  }
}

void OutputGroup::JudgeNames(const NameLog& jobLog) {
  for (GroupedOutput& output : outputs_) {
    const LogEntry* entry = output.logEntry ? &*output.logEntry : nullptr;
    output.nameComesBack =
        !output.placed.empty() && (entry == nullptr || NameComesBack(jobLog, entry->check.digest, entry->name,
                                                                     output.written.source, output.placed));
  }
}

void OutputGroup::Finish(const Finisher& finisher) {
  std::vector<Text> records;
  std::vector<CheckRecord> checks;
  for (const GroupedOutput& output : outputs_) {
    if (output.placed.empty()) continue;
    if (output.checkMark) checks.push_back(*output.checkMark);
    if (!output.logEntry) continue;
    // A name that no record could hold whole has none.
    if (!output.logEntry->name.empty()) {
      records.push_back(NameRecord(output.logEntry->check.digest, output.logEntry->name));
    }
    checks.push_back(output.logEntry->check);
  }
  // Whether the entries are on disk is what the deletions are told, under the store's lock.
  finisher.store.Append(records, checks, [&](bool saved) { DeleteSources(finisher, saved); });
}

void OutputGroup::DeleteSources(const Finisher& finisher, bool logEntriesSaved) {
  bool anyDeletion = false;
  for (GroupedOutput& output : outputs_) {
    if (output.logEntry && !logEntriesSaved) {
      output.problem = FileProblem::RecordNotSaved;
    } else if (!output.placed.empty() && !output.deleteSource && !output.nameComesBack) {
      // Kept as asked, but the output will not give the name back: the job must not look whole.
      output.problem = FileProblem::SourceKeptNameUnsafe;
    }
    anyDeletion = anyDeletion || (!output.placed.empty() && output.deleteSource);
  }
  if (!anyDeletion) return;
  WaitForDeleteDelay();
  OutputFacts::Scene scene{finisher, namesDurable_, namesError_, logEntriesSaved, finisher.reliedUpon, std::nullopt};
  scene.reliedUpon.merge(finisher.ledger.ReliedUpon());
  for (GroupedOutput& output : outputs_) {
    if (output.placed.empty() || !output.deleteSource) continue;
    OutputFacts facts(output, scene);
    output.problem = DeleteSourceByRules(facts);
  }
}

void OutputGroup::WaitForDeleteDelay() const {
  // Never sooner than a moment after the newest output was written.
  auto newest = std::chrono::steady_clock::time_point::min();
  for (const GroupedOutput& output : outputs_) {
    if (!output.placed.empty()) newest = std::max(newest, output.written.writtenAt);
  }
  const auto due = newest + kDeleteDelay;
  const auto now = std::chrono::steady_clock::now();
  if (now < due) platform::Delay(static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(due - now).count()));
}

void OutputGroup::Report(const ReportSink& report) const {
  if (!report) return;
  for (const GroupedOutput& output : outputs_) {
    if (output.placed.empty()) {
      report(FileReport{output.written.source, FileOutcome::Failed, FileProblem::OutputNotWritten, Text(), 0,
                        output.error});
      continue;
    }
    const FileProblem problem = output.problem != FileProblem::None ? output.problem : output.caveat;
    report(FileReport{output.written.source, output.done, problem, output.placed, output.written.bytes,
                      output.problem == FileProblem::None ? platform::SystemError() : output.error});
  }
}

void OutputGroup::Abandon(const ReportSink& report) {
  for (GroupedOutput& output : outputs_) {
    WorkFileWriter::Discard(output.written);
    if (report) report(FileReport{output.written.source, FileOutcome::Stopped, FileProblem::None, Text(), 0, {}});
  }
  outputs_.clear();
  bytes_ = 0;
}

}  // namespace qerith
