#pragma once
// What became of one file of a job.
#include <cstdint>
#include <string_view>

#include "platform/system_error.h"
#include "text/text.h"

namespace qerith {

enum class FileOutcome {
  Encrypted,  // the ".dlx" file is on disk with its name record
  Decrypted,  // the file is restored under its recorded name
  Skipped,    // nothing was written, by rule (see the problem)
  Failed,     // nothing was written because the system refused
  Stopped,    // the job was stopped before the file was done; nothing of it remains
};

enum class FileProblem {
  None,
  Missing,                 // the path does not exist
  Unreadable,              // the file could not be read
  ChangedWhileReading,     // another program changed the file while it was being read
  NoNameRecord,            // the name log holds no name for the encrypted file's content
  UnusableName,            // the recorded name is not a plain file name
  OutputNotWritten,        // the output could not be written
  RecordNotSaved,          // the name record could not be made durable; the source is kept
  OutputNotDurable,        // the output's name could not be made durable; the source is kept
  SourceKeptChanged,       // the source changed after it was read; it is kept
  SourceKeptNameUnsafe,    // the name would not come back whole from the log; the source is kept
  SourceNotDeleted,        // the system refused to delete the source
  FolderNotRead,           // a folder of a folder job could not be listed; nothing below it was treated
  ProgramFile,             // one of the program's own files (the name log, its companions, the settings)
  LinkNotFollowed,         // a link met inside a folder: neither followed nor converted
  WorkFileOfOtherJob,      // a work file that another running job is writing
  WrongPassword,           // the password in force is not the one the file was encrypted with
  SourceKeptInUse,         // another program has the source open; it is kept
  SourceKeptReliedUpon,    // the source holds the content of a file a job deleted; it is kept
  SourceKeptNoRecord,      // restored without a name record: the ".dlx" file is always kept
  SourceKeptCheckIgnored,  // deciphered although the password check refused it: the ".dlx" file is kept
  SourceKeptCheckRefuses,  // its ".dlx" file's checks (of another content) refuse its password; it is kept
  AgeWrongKey,             // an age file that none of the keys given opens
  AgeDamaged,              // an age file that breaks the format or fails to authenticate
  AgeTruncated,            // an age file that ends before its end
  AgeUnknownVersion,       // an age file of a version this program does not read
  AgeKeyUnavailable,       // no key to open age files could be had (none given, or not readable)
  AgeKeyRefused,           // the key's passphrase was wrong: the job converted nothing
  AgeKeyNotUnlocked,       // no passphrase was given for the key: the job converted nothing
  // Deciphered where no check could tell the password right or wrong (--without-record): the
  // output is garbage if the password was wrong, and the ".dlx" file is kept.
  PasswordNotVerified,
  // A file stands where the program's folder must be: the job converted nothing (the report's
  // path is that file).
  ProgramFolderBlocked,
};

struct FileReport {
  Text path;
  FileOutcome outcome = FileOutcome::Skipped;
  FileProblem problem = FileProblem::None;
  Text outputPath;  // where the output went, when one was written
  std::uint64_t bytes = 0;
  platform::SystemError error;  // why the system refused, where the problem comes from a refusal
};

// A short English phrase for a problem, for summaries.
std::string_view ProblemPhrase(FileProblem problem);

// Whether the file did not come out as the user asked: passed over, failed, or converted with
// its source kept. A file that the user stopped did not go amiss.
bool WentAmiss(const FileReport& report);

}  // namespace qerith
