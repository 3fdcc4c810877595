#pragma once
// The command line of qerith-cli.
#include <optional>
#include <string>
#include <vector>

#include "text/text.h"

namespace qerith::cli {

struct CliOptions {
  bool deleteSource = false;
  bool quiet = false;
  bool withoutRecord = false;  // restore .dlx files that have no name record under their own name
  bool ignoreCheck = false;    // decrypt .dlx files whose password check refuses the password, keeping them
  bool help = false;
  std::optional<Text> passwordFile;
  // Age files: plain files become "<name>.age" for the program's own key (--age), for others'
  // (-r, -R) or for a passphrase (-p); ".age" files open with the identity files given (-i), or
  // else with the program's own key.
  bool age = false;
  std::vector<Text> recipients;
  std::vector<Text> recipientsFiles;
  bool passphrase = false;
  std::vector<Text> identities;
  std::vector<Text> paths;

  bool AgeEncrypting() const { return age || passphrase || !recipients.empty() || !recipientsFiles.empty(); }
};

// The options of the arguments after the program's name; nullopt with `error` set when they
// cannot be understood.
std::optional<CliOptions> ParseCliOptions(const std::vector<std::string>& arguments, std::string& error);

// The password in a password file: its first line without the line end; nullopt when the file
// cannot be read.
std::optional<Text> ReadPasswordFile(const Text& path);

extern const char kUsage[];

}  // namespace qerith::cli
