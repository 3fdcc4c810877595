/*
 * Turns the result of one file into what a summary needs: a phrase for its problem, and whether it
 * went amiss. Both functions work from their argument alone and share no state. The report
 * callback in RunJob asks the second about each report it gets; one true answer is enough to
 * change the end title of a job that was not stopped.
 */
#include "engine/file_report.h"

namespace qerith {

// The views point at string literals, so a caller may keep them for the whole run without copying.
std::string_view ProblemPhrase(FileProblem problem) {
  // There is no default case, so a compiler that checks switches over enums can warn when a new
  // problem has no phrase.
  switch (problem) {
    case FileProblem::None:
      return "none";
    case FileProblem::Missing:
      return "not found";
    case FileProblem::Unreadable:
      return "unreadable";
    case FileProblem::ChangedWhileReading:
      return "changed while read";
    case FileProblem::NoNameRecord:
      return "no name record";
    case FileProblem::UnusableName:
      return "recorded name unusable";
    case FileProblem::OutputNotWritten:
      return "output not written";
    case FileProblem::RecordNotSaved:
      return "name record not saved, source kept";
    case FileProblem::OutputNotDurable:
      return "output not made durable, source kept";
    case FileProblem::SourceKeptChanged:
      return "source changed, kept";
    case FileProblem::SourceKeptNameUnsafe:
      return "name cannot be recorded whole, source kept";
    case FileProblem::SourceNotDeleted:
      return "source not deleted";
    case FileProblem::FolderNotRead:
      return "folder could not be read";
    case FileProblem::ProgramFile:
      return "the program's own file";
    case FileProblem::LinkNotFollowed:
      return "link, not followed";
    case FileProblem::WorkFileOfOtherJob:
      return "another job's work file";
    case FileProblem::WrongPassword:
      return "wrong password";
    case FileProblem::SourceKeptInUse:
      return "source in use by another program, kept";
    case FileProblem::SourceKeptReliedUpon:
      return "source holds the content of a deleted file, kept";
    case FileProblem::SourceKeptNoRecord:
      return "restored without a name record, .dlx kept";
    case FileProblem::AgeWrongKey:
      return "age file for another key, kept";
    case FileProblem::AgeDamaged:
      return "age file damaged, kept";
    case FileProblem::AgeTruncated:
      return "age file truncated, kept";
    case FileProblem::AgeUnknownVersion:
      return "age file of an unknown version, kept";
    case FileProblem::AgeKeyUnavailable:
      return "no key for age files, kept";
    // AgeKeysUnlocked reports this once, on the first ".age" file, so the phrase speaks for the
    // whole job.
    case FileProblem::AgeKeyRefused:
      return "wrong passphrase for the age key; nothing was converted";
    case FileProblem::AgeKeyNotUnlocked:
      return "no passphrase for the age key; nothing was converted";
    case FileProblem::PasswordNotVerified:
      return "password could not be verified (if it was wrong, the output is garbage), .dlx kept";
    case FileProblem::ProgramFolderBlocked:
      return "this file stands where the program's folder must be; nothing was converted";
    case FileProblem::SourceKeptCheckRefuses:
      return "the password check of the same .dlx bytes refuses this password, source kept";
    case FileProblem::SourceKeptCheckIgnored:
      return "password check ignored, .dlx kept (the output is garbage if the password was wrong)";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer.
  return "unknown";
}

bool WentAmiss(const FileReport& report) {
  const bool notConverted = report.outcome == FileOutcome::Skipped || report.outcome == FileOutcome::Failed;
  // Here the problem decides: Decrypted with SourceNotDeleted is amiss, Decrypted with None is
  // not. Stopped passes neither test, so it gives false whatever its problem.
  const bool sourceKept = (report.outcome == FileOutcome::Encrypted || report.outcome == FileOutcome::Decrypted) &&
                          report.problem != FileProblem::None;
  return notConverted || sourceKept;
}

}  // namespace qerith
