#pragma once
// The user's own key as the window's jobs open ".age" files with it: its passphrase is asked
// once per run of the window, on the window's thread, when the first job with ".age" files
// begins; the identity it opens is kept in memory for the rest of the run and wiped with it. A
// wrong passphrase, or none, is not kept: the next job asks again.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>

#include "age/crypto_library.h"
#include "age/secret.h"
#include "app/age_key_ring.h"
#include "engine/age_job.h"
#include "text/text.h"

namespace qerith {

class MainWindowView;

class WindowAgeKeys final : public AgeKeySource {
 public:
  // Asks the user for the key's passphrase; called on a job's thread, it waits for the answer
  // unless `stop` is set first. nullopt when none is given.
  using AskPassphrase = std::function<std::optional<age::SecretText>(const std::atomic<bool>& stop)>;

  WindowAgeKeys(const age::CryptoLibrary& library, Text keyFile, AskPassphrase ask)
      : library_(library), keyFile_(std::move(keyFile)), ask_(std::move(ask)) {}

  // Without a key file there is nothing to unlock: the ".age" files are then reported one by one.
  age::Status Unlock(const std::atomic<bool>& stop) override;
  age::Status Identities(std::span<const age::X25519Identity>& identities) override;
  // Passphrase files are opened on the command line only.
  age::Status Passphrase(std::string_view& passphrase) override;

 private:
  const age::CryptoLibrary& library_;
  Text keyFile_;
  AskPassphrase ask_;
  std::mutex lock_;
  std::unique_ptr<AgeKeyRing> unlocked_;  // under lock_, once a passphrase opened the key
};

// Asks for the key's passphrase in the window's password dialog, on the window's thread, and
// waits on the calling thread for the answer; gives up (nullopt) once `stop` is set. The
// entered text is wiped once it is a secret.
std::optional<age::SecretText> AskKeyPassphraseOnWindow(MainWindowView& window, const std::atomic<bool>& stop);

}  // namespace qerith
