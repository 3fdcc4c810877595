// qerith-cli: each PATH is one job, converted as a path dropped on the window would be.
#include <atomic>
#include <string>
#include <vector>

#include "app/cli/cli_age.h"
#include "app/cli/cli_front_end.h"
#include "app/cli/cli_options.h"
#include "app/program.h"
#include "engine/job.h"
#include "engine/name_store.h"
#include "platform/encoding.h"
#include "platform/interrupt.h"
#include "platform/paths.h"
#include "platform/terminal.h"

// The exit status is 2 when the command line, the password file or the age options cannot be used,
// 130 after an interrupt, and otherwise what the front end reports.
int main(int argc, char** argv) {
  // Set by Ctrl-C: the job in progress stops cleanly.
  std::atomic<bool> stop{false};
  using namespace qerith;
  std::vector<std::string> arguments(argv + 1, argv + argc);
  std::string error;
  auto options = cli::ParseCliOptions(arguments, error);
  using platform::StandardStream;
  if (!options) {
    // The error may quote an argument, which is the system's text.
    platform::WriteStandardText(StandardStream::Error, u8"qerith-cli: " + platform::Utf8FromSystemText(error) +
                                                           u8"\n\n" + Utf8FromBytes(cli::kUsage));
    return 2;
  }
  if (options->help) {
    platform::WriteStandardText(StandardStream::Output, Utf8FromBytes(cli::kUsage));
    return 0;
  }
  Text password = DefaultPassword();
  if (options->passwordFile) {
    auto read = cli::ReadPasswordFile(*options->passwordFile);
    // An unreadable file ends the run instead of falling back to the default password, so nothing
    // is converted under a password the user did not choose.
    if (!read) {
      platform::WriteStandardText(StandardStream::Error, u8"qerith-cli: cannot read the password file " +
                                                             platform::Utf8FromSystemText(*options->passwordFile) +
                                                             u8"\n");
      return 2;
    }
    password = *read;
  }
  // Paths are taken relative to where the command was given, before the program's folder
  // becomes the current one.
  std::vector<Text> paths;
  // An empty argument stays empty, so the job loop can still recognise and skip it.
  for (const Text& path : options->paths) paths.push_back(path.empty() ? path : platform::AbsolutePath(path));
  if (options->passwordFile) options->passwordFile = platform::AbsolutePath(*options->passwordFile);
  // CliAge gets these options only after the current folder has changed, so a relative name left
  // here would then point into the program's folder.
  for (Text& path : options->identities) path = platform::AbsolutePath(path);
  for (Text& path : options->recipientsFiles) path = platform::AbsolutePath(path);

  EnterProgramFolder();
  // Declared outside the block so that the front end, the age state and the program are all gone
  // before main returns it.
  int status;
  {
    Program program;
    program.PrepareNameLog();
    program.CurrentPassword().Set(password);
    cli::CliAge age(*options, program);
    std::string ageError;
    if (!age.Prepare(ageError)) {
      platform::WriteStandardText(StandardStream::Error,
                                  u8"qerith-cli: " + platform::Utf8FromSystemText(ageError) + u8"\n");
      return 2;
    }
    // The flag is declared ahead of the block and so outlives everything that runs in it.
    platform::CatchInterrupts(&stop);

    cli::CliFrontEnd frontEnd(options->deleteSource, options->quiet, platform::StandardErrorIsTerminal());
    JobSettings settings = program.Jobs();
    settings.restoreWithoutRecord = options->withoutRecord;
    settings.age = age.Settings();
    settings.ignoreCheck = options->ignoreCheck;
    for (const Text& path : paths) {
      // The flag is looked at between paths and also handed to each job. With three paths and
      // Ctrl-C during the second, the third never starts, Finish still runs, and the status is
      // 130.
      if (stop.load()) break;
      if (path.empty()) continue;  // an empty path starts no job
      RunJob(path, frontEnd, settings, stop);
    }
    frontEnd.Finish();
    if (frontEnd.WrongPasswords() > 0 && !options->quiet) {
      platform::WriteStandardText(
          StandardStream::Error,
          u8"qerith-cli: the password checks are kept in " +
              platform::Utf8FromSystemText(NameStore(program.LogFilePath()).ChecksPath()) +
              u8"; if the password is right, --ignore-check decrypts the file all the same (keeping the .dlx), "
              u8"and deleting that file clears every check (the name records stay)\n");
    }
    status = frontEnd.ExitStatus();
  }
  // An interrupt outranks the front end's status: 130 is the shell convention of 128 plus signal
  // number 2, SIGINT.
  if (stop.load()) return 130;
  return status;
}
