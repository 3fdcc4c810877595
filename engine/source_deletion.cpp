/*
 * Asks the facts about one source in a fixed order and returns at the first refusal, so the
 * deletion in the final switch is reached only once all six checks have passed.
 */
#include "engine/source_deletion.h"

namespace qerith {

FileProblem DeleteSourceByRules(SourceFacts& facts) {
  if (!facts.OutputDurable()) return FileProblem::OutputNotDurable;
  if (const FileProblem kept = facts.KeptBefore(); kept != FileProblem::None) return kept;
  if (!facts.NameRecorded()) return FileProblem::RecordNotSaved;
  if (!facts.NameComesBack()) return FileProblem::SourceKeptNameUnsafe;
  if (facts.HoldsReliedUponContent()) return FileProblem::SourceKeptReliedUpon;
  // Asked last because the checks before it take time, in which the output could have been moved
  // or replaced.
  if (!facts.OutputStillPlaced()) return FileProblem::OutputNotDurable;
  switch (facts.RecordAndDelete()) {
    case platform::DeletionOutcome::Deleted:
      return FileProblem::None;
    case platform::DeletionOutcome::Changed:
      return FileProblem::SourceKeptChanged;
    case platform::DeletionOutcome::InUse:
      return FileProblem::SourceKeptInUse;
    case platform::DeletionOutcome::Failed:
      break;
  }
  return FileProblem::SourceNotDeleted;
}

}  // namespace qerith
