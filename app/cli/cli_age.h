#pragma once
// The strong mode on the command line: the recipients, passphrase and keys that its options
// ask for, readied before the first job and held for every job of the run.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "age/crypto_library.h"
#include "age/secret.h"
#include "app/age_key_ring.h"
#include "app/cli/cli_options.h"
#include "engine/age_job.h"

namespace qerith {
class Program;
}

namespace qerith::cli {

class CliAge {
 public:
  CliAge(const CliOptions& options, const Program& program);
  // Reads the recipients and identity files the options name, makes the user's own key on first
  // use, and asks the passphrases needed now; false, with `error` set, when a key cannot be had.
  bool Prepare(std::string& error);
  // The settings that the jobs of this run get.
  AgeJobSettings Settings();

 private:
  // A passphrase from the password file, or else asked on the terminal (twice with `confirm`).
  std::optional<age::SecretText> Ask(std::string_view prompt, bool confirm) const;
  bool PrepareOwnKey(std::string& error);
  bool ReadRecipients(std::string& error);

  const CliOptions& options_;
  const Program& program_;
  std::vector<age::X25519Recipient> recipients_;
  std::optional<age::SecretText> passphrase_;  // encrypting with -p
  std::string_view passphraseView_;
  std::unique_ptr<AgeKeyRing> keys_;
};

}  // namespace qerith::cli
