#pragma once
// What a job needs for age files: the library, whether plain files become "<name>.age" and for
// whom, and where the keys that open ".age" files come from.
#include <atomic>
#include <span>
#include <string_view>
#include <vector>

#include "age/crypto_library.h"
#include "age/status.h"
#include "age/x25519_keys.h"

namespace qerith {

class WrappingsAhead;

// The keys that open age files, had when a job first needs them (a front end may ask its user
// for a passphrase then). What it gives stays valid until the job ends.
class AgeKeySource {
 public:
  virtual ~AgeKeySource() = default;
  // The identities that open X25519 files; a failure says why there are none.
  virtual age::Status Identities(std::span<const age::X25519Identity>& identities) = 0;
  // The passphrase that opens passphrase files; a failure says why there is none.
  virtual age::Status Passphrase(std::string_view& passphrase) = 0;
  // Called once before a job that holds ".age" files touches any file: a source that asks its
  // user for the key's passphrase asks here, so that a wrong one (WrongPassphrase) or none
  // (PassphraseRequired) ends the job with nothing changed; another failure leaves each ".age"
  // file to be reported. Gives up once `stop` is set.
  virtual age::Status Unlock(const std::atomic<bool>& /*stop*/) { return {}; }
};

struct AgeJobSettings {
  // Without the library, ".age" files are files like any other.
  const age::CryptoLibrary* library = nullptr;
  // Plain files become "<name>.age": to the recipients, each file's name sealed inside; or, given
  // a passphrase, to the passphrase (no name travels then).
  bool encrypt = false;
  std::vector<age::X25519Recipient> recipients;
  const std::string_view* passphrase = nullptr;
  // Where a job's recipient files take their wrappings from, made ahead; without it each file
  // makes its own.
  WrappingsAhead* wrappings = nullptr;
  // What opens ".age" files; without it they are reported and kept.
  AgeKeySource* keys = nullptr;

  bool Reads() const { return library != nullptr; }
  bool Writes() const { return library != nullptr && encrypt && (!recipients.empty() || passphrase != nullptr); }
};

}  // namespace qerith
