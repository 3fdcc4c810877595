/*
 * Turns the outcomes of a job's files into the text shown when the job ends. Add sorts what went
 * amiss into a count per reason, a short list of named files and a total; Message only reads these
 * and builds the text anew at each call. The view from ReasonText links the two, being both the
 * key that Add counts under and the words that Message prints. Nothing here locks: a caller that
 * adds on one thread and reads on another guards the report itself, as MainWindowView does with
 * reportLock_.
 */
#include "app/job_report.h"

#include <algorithm>
#include <string>

#include "common/system_texts.h"
#include "platform/encoding.h"
#include "platform/system_error.h"

namespace qerith {

// The report keeps the returned view, not a copy, so a text returned here must outlive the reports
// that hold it.
Utf8View ReasonText(FileProblem problem) {
  switch (problem) {
    case FileProblem::Missing:
      return texts::kReasonMissing;
    case FileProblem::Unreadable:
      return texts::kReasonUnreadable;
    case FileProblem::ChangedWhileReading:
      return texts::kReasonChangedWhileReading;
    case FileProblem::NoNameRecord:
      return texts::kReasonNoNameRecord;
    case FileProblem::UnusableName:
      return texts::kReasonUnusableName;
    case FileProblem::OutputNotWritten:
      return texts::kReasonOutputNotWritten;
    case FileProblem::RecordNotSaved:
      return texts::kReasonRecordNotSaved;
    case FileProblem::OutputNotDurable:
      return texts::kReasonOutputNotDurable;
    case FileProblem::SourceKeptChanged:
      return texts::kReasonSourceKeptChanged;
    case FileProblem::SourceKeptNameUnsafe:
      return texts::kReasonSourceKeptNameUnsafe;
    case FileProblem::SourceNotDeleted:
      return texts::kReasonSourceNotDeleted;
    case FileProblem::FolderNotRead:
      return texts::kReasonFolderNotRead;
    case FileProblem::ProgramFile:
      return texts::kReasonProgramFile;
    case FileProblem::LinkNotFollowed:
      return texts::kReasonLinkNotFollowed;
    case FileProblem::WorkFileOfOtherJob:
      return texts::kReasonWorkFileOfOtherJob;
    case FileProblem::WrongPassword:
      return texts::kReasonWrongPassword;
    case FileProblem::SourceKeptInUse:
      return texts::kReasonSourceKeptInUse;
    case FileProblem::SourceKeptReliedUpon:
      return texts::kReasonSourceKeptReliedUpon;
    case FileProblem::SourceKeptNoRecord:
      return texts::kReasonSourceKeptNoRecord;
    case FileProblem::AgeWrongKey:
      return texts::kReasonAgeWrongKey;
    case FileProblem::AgeDamaged:
      return texts::kReasonAgeDamaged;
    case FileProblem::AgeTruncated:
      return texts::kReasonAgeTruncated;
    case FileProblem::AgeUnknownVersion:
      return texts::kReasonAgeUnknownVersion;
    case FileProblem::AgeKeyUnavailable:
      return texts::kReasonAgeKeyUnavailable;
    case FileProblem::AgeKeyRefused:
      return texts::kReasonAgeKeyRefused;
    case FileProblem::AgeKeyNotUnlocked:
      return texts::kReasonAgeKeyNotUnlocked;
    case FileProblem::PasswordNotVerified:
      return texts::kReasonPasswordNotVerified;
    case FileProblem::ProgramFolderBlocked:
      return texts::kReasonProgramFolderBlocked;
    case FileProblem::SourceKeptCheckRefuses:
      return texts::kReasonSourceKeptCheckRefuses;
    case FileProblem::SourceKeptCheckIgnored:
      return texts::kReasonSourceKeptCheckIgnored;
    // None and a value without a case both end at kReasonOther. With no default label, a compiler
    // that checks enum switches can point out a forgotten FileProblem.
    case FileProblem::None:
      break;
  }
  return texts::kReasonOther;
}

void JobReport::Add(const FileReport& report) {
  // A file converted cleanly needs no telling, nor one the user stopped.
  if (!WentAmiss(report)) return;
  const Utf8View reason = ReasonText(report.problem);
  // Matches by wording, not by FileProblem: problems that share a text share one count.
  auto found = std::find_if(reasons_.begin(), reasons_.end(), [&](const Reason& r) { return r.text == reason; });
  if (found == reasons_.end()) {
    reasons_.push_back({reason, 1});
  } else {
    ++found->files;
  }
  // Past the cap a file still counts in its reason and in files_, but its path and the system's
  // words are not kept.
  if (named_.size() < kFilesNamed) {
    named_.push_back({report.path, reason, platform::Utf8FromSystemText(platform::SystemErrorText(report.error))});
  }
  ++files_;
}

// An empty report would still give the intro and the headings, so callers ask Empty first.
Utf8 JobReport::Message(const Text& checksFile) const {
  const Utf8 lineEnd = u8"\r\n";
  Utf8 message(texts::kReportIntro);
  message += lineEnd;
  for (const Reason& reason : reasons_) {
    message += Utf8(reason.text) + u8": " + Utf8FromBytes(std::to_string(reason.files)) +
               Utf8(texts::kReportCountSuffix) + lineEnd;
  }
  message += lineEnd;
  message += Utf8(texts::kReportFirstFiles) + lineEnd;
  for (const Named& named : named_) {
    // With a cause the line reads "path (reason: cause)", without one "path (reason)".
    const Utf8 cause = named.cause.empty() ? Utf8() : u8": " + named.cause;
    message += platform::Utf8FromSystemText(named.path) + u8" (" + Utf8(named.reason) + cause + u8")" + lineEnd;
  }
  // With 13 files amiss, 10 are named and 3 counted here. The unsigned subtraction cannot wrap,
  // since Add raises files_ whenever it names a file.
  if (files_ > named_.size()) {
    message += Utf8(texts::kReportMorePrefix) + Utf8FromBytes(std::to_string(files_ - named_.size())) +
               Utf8(texts::kReportMoreSuffix) + lineEnd;
  }
  // Searches the reasons, not the named files, so a refused file beyond the first ten still brings
  // the hint.
  const bool refused = std::any_of(reasons_.begin(), reasons_.end(),
                                   [](const Reason& r) { return r.text == texts::kReasonWrongPassword; });
  if (refused && !checksFile.empty()) {
    message += lineEnd + Utf8(texts::kReportChecksFile) + platform::Utf8FromSystemText(checksFile) + lineEnd +
               Utf8(texts::kReportChecksFileHint) + lineEnd;
  }
  return message;
}

}  // namespace qerith
