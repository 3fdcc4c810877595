#pragma once
// The user's own key for age files, kept in the program's folder beside the name log: the
// identity as an age file protected by the user's passphrase (scrypt; `age -d -i FILE` takes it
// as it is), and its recipient ("age1…") in plain text beside it, which is all that encrypting
// needs. Neither is ever written over: a key once made is the only one that opens its files.
#include <optional>
#include <string_view>
#include <vector>

#include "age/crypto_library.h"
#include "age/scrypt_stanza.h"
#include "age/status.h"
#include "age/x25519_keys.h"
#include "text/text.h"

namespace qerith {

class OwnAgeKey {
 public:
  OwnAgeKey(const age::CryptoLibrary& library, Text identityFile, Text recipientFile)
      : library_(library), identityFile_(std::move(identityFile)), recipientFile_(std::move(recipientFile)) {}

  const Text& IdentityFile() const { return identityFile_; }
  const Text& RecipientFile() const { return recipientFile_; }
  // Whether the identity file is there.
  bool Exists() const;
  // Makes a new key pair protected by the passphrase: the identity file first, made durable and
  // put in place only where none is, then its recipient. A failure of the system is
  // LibraryFailure with its words.
  age::Status Create(std::string_view passphrase, int workFactor = age::kDefaultWorkFactor) const;
  // The recipient from its file.
  age::Expected<age::X25519Recipient> Recipient() const;

 private:
  const age::CryptoLibrary& library_;
  Text identityFile_;
  Text recipientFile_;
};

}  // namespace qerith
