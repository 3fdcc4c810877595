#include "app/cli/cli_options.h"

#include "common/whole_file.h"

namespace qerith::cli {

const char kUsage[] =
    "Usage: qerith-cli [options] PATH...\n"
    "Encrypts every file into a .dlx file beside it, and restores every .dlx file under the\n"
    "name it had before; a folder is converted with all its subfolders. Each PATH is one job.\n"
    "\n"
    "Options:\n"
    "  -d, --delete-source    delete each converted source (default: keep it)\n"
    "      --password-file F  take the password from the first line of file F\n"
    "                         (default: the built-in default password)\n"
    "      --without-record   restore a .dlx file that has no name record under its own\n"
    "                         name without .dlx (a free name beside it when taken),\n"
    "                         and keep the .dlx file; refused for a wrong password\n"
    "      --ignore-check     decrypt a .dlx file even when its password check says the\n"
    "                         password is wrong (a forged or mistaken check): the output\n"
    "                         goes to a free name, never over a file, and the .dlx file\n"
    "                         is kept; with a wrong password the output is garbage\n"
    "  -q, --quiet            show no progress and no summary\n"
    "  -h, --help             show this help\n"
    "\n"
    "Exit status: 0 when every file was converted, 1 when any was skipped or failed,\n"
    "2 for a usage error, 130 when stopped by Ctrl-C.\n";

std::optional<CliOptions> ParseCliOptions(const std::vector<std::string>& arguments, std::string& error) {
  CliOptions options;
  bool onlyPaths = false;
  for (std::size_t n = 0; n < arguments.size(); ++n) {
    const std::string& a = arguments[n];
    if (onlyPaths || a.empty() || a[0] != '-' || a == "-") {
      options.paths.push_back(a);
    } else if (a == "--") {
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
      options.help = true;
    } else if (a == "--password-file" || a.rfind("--password-file=", 0) == 0) {
      if (a == "--password-file") {
        if (n + 1 >= arguments.size()) {
          error = "--password-file needs a file";
          return std::nullopt;
        }
        options.passwordFile = arguments[++n];
      } else {
        options.passwordFile = a.substr(std::string("--password-file=").size());
      }
    } else if (a == "--password" || a.rfind("--password=", 0) == 0 || a == "-p") {
      error = "a password is never taken on the command line (other users can read it); use --password-file";
      return std::nullopt;
    } else {
      error = "unknown option " + a;
      return std::nullopt;
    }
  }
  if (!options.help && options.paths.empty()) {
    error = "no PATH given";
    return std::nullopt;
  }
  return options;
}

std::optional<Text> ReadPasswordFile(const Text& path) {
  auto bytes = ReadWholeFileChecked(path);
  if (!bytes) return std::nullopt;
  Text text(bytes->begin(), bytes->end());
  std::size_t end = text.find('\n');
  Text line = text.substr(0, end);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace qerith::cli
