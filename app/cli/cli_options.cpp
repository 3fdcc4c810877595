/*
 * Parses the arguments in one pass into CliOptions, then checks the combinations that make no
 * sense. The caller gets either complete options or nullopt with an error text. Values are stored
 * as given: recipients are not parsed and files are not opened at this stage. The password file's
 * path is stored too, and ReadPasswordFile later fetches its first line.
 */
#include "app/cli/cli_options.h"

#include "common/whole_file.h"

namespace qerith::cli {

// Kept by hand beside the branches of ParseCliOptions: an option added or renamed there has to be
// changed here as well.
const char kUsage[] =
    "Usage: qerith-cli [options] PATH...\n"
    "Encrypts every file into a .dlx file beside it, and restores every .dlx file under the\n"
    "name it had before; a folder is converted with all its subfolders. Each PATH is one job.\n"
    "With an option of the strong mode, files become standard age files (<name>.age) instead;\n"
    "a .age file is always decrypted, under the name sealed inside it or its own without .age.\n"
    "\n"
    "Strong mode (age files):\n"
    "      --age              encrypt to your own key, made on first use (asks a passphrase\n"
    "                         twice) beside the name log\n"
    "  -r, --recipient R      encrypt to the recipient R (age1...); may be repeated\n"
    "  -R, --recipients-file F  encrypt to the recipients listed in file F; may be repeated\n"
    "  -p, --passphrase       encrypt with a passphrase instead (scrypt); no name travels\n"
    "  -i, --identity F       decrypt with the identity file F (plain, or protected by a\n"
    "                         passphrase); may be repeated (default: your own key)\n"
    "  Passphrases come from --password-file, or are asked on the terminal without echo.\n"
    "\n"
    "Options:\n"
    "  -d, --delete-source    delete each converted source (default: keep it)\n"
    "      --password-file F  take the password from the first line of file F\n"
    "                         (default: the built-in default password)\n"
    "      --without-record   restore a .dlx file that has no name record under its own\n"
    "                         name without .dlx (a free name beside it when taken),\n"
    "                         and keep the .dlx file; refused for a wrong password;\n"
    "                         where no check can verify the password, the file is named\n"
    "                         (its output is garbage if the password was wrong) and its\n"
    "                         .dlx file kept\n"
    "      --ignore-check     decrypt a .dlx file even when its password check says the\n"
    "                         password is wrong (a forged or mistaken check): the output\n"
    "                         goes to a free name, never over a file, and the .dlx file\n"
    "                         is kept; with a wrong password the output is garbage\n"
    "  -q, --quiet            show no progress and no summary\n"
    "  -h, --help             show this help\n"
    "\n"
    "Exit status: 0 when every file was converted, 1 when any was skipped or failed,\n"
    "kept its source, or was deciphered without verifying the password,\n"
    "2 for a usage error or a key that cannot be had, 130 when stopped by Ctrl-C.\n";

namespace {

// The value of an option given as "-x VALUE", "--long VALUE" or "--long=VALUE": whether `a` is
// the option; `value` is set, or `error` when it lacks one.
bool TakeValue(const std::vector<std::string>& arguments, std::size_t& n, std::string_view shortName,
               std::string_view longName, std::optional<std::string>& value, std::string& error) {
  const std::string& a = arguments[n];
  const std::string withValue = std::string(longName) + "=";
  // A prefix test. The "=" is part of it, so "--recipients-file=x" is not taken for "--recipient".
  // "--recipient=" yields an empty value, which counts as given.
  if (a.rfind(withValue, 0) == 0) {
    value = a.substr(withValue.size());
    return true;
  }
  // The short form needs its value as a separate argument: "-rVALUE" matches nothing here and ends
  // as an unknown option.
  if (a != longName && (shortName.empty() || a != shortName)) return false;
  if (n + 1 >= arguments.size()) {
    // Still returns true, with the value unset: the option was recognised. With false the caller
    // would go on to its last branch and replace this message with "unknown option".
    error = std::string(longName) + " needs a value";
  } else {
    // Takes the next argument whatever it looks like, even one with a leading dash, and moves the
    // caller's index so that its loop does not see it again.
    value = arguments[++n];
  }
  return true;
}

}  // namespace

std::optional<CliOptions> ParseCliOptions(const std::vector<std::string>& arguments, std::string& error) {
  CliOptions options;
  bool onlyPaths = false;
  for (std::size_t n = 0; n < arguments.size(); ++n) {
    const std::string& a = arguments[n];
    std::optional<std::string> value;
    // Options and paths may be mixed. A lone "-" and an empty argument count as paths, as does
    // whatever follows "--".
    if (onlyPaths || a.empty() || a[0] != '-' || a == "-") {
      options.paths.push_back(a);
    } else if (TakeValue(arguments, n, "-r", "--recipient", value, error)) {
      if (!value) return std::nullopt;
      options.recipients.push_back(*value);
    } else if (TakeValue(arguments, n, "-R", "--recipients-file", value, error)) {
      if (!value) return std::nullopt;
      options.recipientsFiles.push_back(*value);
    } else if (TakeValue(arguments, n, "-i", "--identity", value, error)) {
      if (!value) return std::nullopt;
      options.identities.push_back(*value);
    } else if (a == "--age") {
      options.age = true;
    } else if (a == "-p" || a == "--passphrase") {
      options.passphrase = true;
    } else if (a == "--") {
      // The marker itself is dropped, but a second "--" after it is a path.
      onlyPaths = true;
    } else if (a == "-d" || a == "--delete-source") {
      options.deleteSource = true;
    } else if (a == "--without-record") {
      options.withoutRecord = true;
    } else if (a == "--ignore-check") {
      options.ignoreCheck = true;
    } else if (a == "-q" || a == "--quiet") {
      options.quiet = true;
    } else if (a == "-h" || a == "--help") {
      // Parsing goes on, so a bad option after -h is still an error; help only lifts the need for
      // a PATH.
      options.help = true;
    } else if (a == "--password-file" || a.rfind("--password-file=", 0) == 0) {
      if (a == "--password-file") {
        if (n + 1 >= arguments.size()) {
          error = "--password-file needs a file";
          return std::nullopt;
        }
        // A single value, unlike the lists above: when the option is repeated, the last one wins.
        options.passwordFile = arguments[++n];
      } else {
        options.passwordFile = a.substr(std::string("--password-file=").size());
      }
    } else if (a == "--password" || a.rfind("--password=", 0) == 0) {
      // The message leaves out the argument, so a password typed after "=" is not echoed.
      // "--password-file" was matched by the branch before and does not get here.
      error = "a password is never taken on the command line (other users can read it); use --password-file";
      return std::nullopt;
    } else {
      error = "unknown option " + a;
      return std::nullopt;
    }
  }
  // Checked after the loop, so the order of the options does not matter. Identities are not part
  // of the conflict, as they serve decryption.
  if (options.passphrase && (options.age || !options.recipients.empty() || !options.recipientsFiles.empty())) {
    error = "-p encrypts with a passphrase alone: it cannot be joined with --age, -r or -R";
    return std::nullopt;
  }
  if (!options.help && options.paths.empty()) {
    error = "no PATH given";
    return std::nullopt;
  }
  return options;
}

// Gives nullopt only when the file cannot be read; an empty file or an empty first line gives an
// empty text.
std::optional<Text> ReadPasswordFile(const Text& path) {
  auto bytes = ReadWholeFileChecked(path);
  if (!bytes) return std::nullopt;
  Text text(bytes->begin(), bytes->end());
  std::size_t end = text.find('\n');
  // Without a newline, find returns npos and the whole text is the line.
  Text line = text.substr(0, end);
  // For files with Windows line ends: "abc\r\nnote" gives "abc". One "\r" is removed and other
  // trailing characters, such as spaces, stay part of the password.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace qerith::cli
