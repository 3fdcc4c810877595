#pragma once
// The keys that open age files for a run of the program: the identities of identity files
// (plain, or protected by a passphrase asked once), and the passphrase of passphrase files
// (asked once). What was asked, and what failed, is kept for the rest of the run, so that a
// user is asked once whatever the number of files; the secrets are wiped when the ring goes.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "age/crypto_library.h"
#include "age/secret.h"
#include "engine/age_job.h"
#include "text/text.h"

namespace qerith {

class AgeKeyRing final : public AgeKeySource {
 public:
  // Asks the user for a passphrase: `what` says what it opens (a key file's path, or nothing
  // for a passphrase file); nullopt when none is given.
  using AskPassphrase = std::function<std::optional<age::SecretText>(const Text& what)>;

  AgeKeyRing(const age::CryptoLibrary& library, std::vector<Text> identityFiles, AskPassphrase ask)
      : library_(library), identityFiles_(std::move(identityFiles)), ask_(std::move(ask)) {}

  age::Status Identities(std::span<const age::X25519Identity>& identities) override;
  age::Status Passphrase(std::string_view& passphrase) override;
  // Reads the identity files now (the command line does, to end at once on a wrong passphrase).
  age::Status Load() { return LoadIdentities(); }

 private:
  age::Status LoadIdentities();

  const age::CryptoLibrary& library_;
  std::vector<Text> identityFiles_;
  AskPassphrase ask_;
  std::optional<age::Status> loaded_;  // once the files were read
  std::vector<age::X25519Identity> identities_;
  std::optional<age::Status> asked_;  // once the passphrase was asked
  std::optional<age::SecretText> passphrase_;
};

}  // namespace qerith
