/*
 * Answers requests for age identities and for a passphrase out of results kept in the ring. The
 * first request does the reading or the asking and stores its status; later ones return that
 * status, so a failure is repeated without a new prompt. Callers get views into the ring's own
 * storage, so the ring must outlive their use.
 */
#include "app/age_key_ring.h"

#include "age/key_files.h"
#include "common/whole_file.h"
#include "text/wipe.h"

namespace qerith {

age::Status AgeKeyRing::LoadIdentities() {
  if (loaded_) return *loaded_;
  // Set before the loop, so an empty list of files counts as loaded; Identities then reports that
  // no identity was given.
  loaded_ = age::Status();
  for (const Text& path : identityFiles_) {
    auto bytes = ReadWholeFileChecked(path, age::kMaxKeyFileBytes);
    if (!bytes) {
      loaded_ = age::Status(age::Problem::InvalidKey, "cannot read the identity file " + path);
      break;
    }
    std::optional<age::SecretText> passphrase;
    if (age::IsProtectedIdentityFile(*bytes)) {
      if (ask_) {
        if (auto given = ask_(path)) passphrase.emplace(std::move(*given));
      }
      if (!passphrase) {
        WipeBytes(bytes->data(), bytes->size());
        loaded_ = age::Status(age::Problem::PassphraseRequired, "no passphrase for " + path);
        break;
      }
    }
    auto read = age::ReadIdentityFile(library_, *bytes, passphrase ? std::optional(passphrase->view()) : std::nullopt);
    WipeBytes(bytes->data(), bytes->size());
    if (!read.ok()) {
      loaded_ = read.status();
      break;
    }
    for (age::X25519Identity& identity : *read) identities_.push_back(std::move(identity));
  }
  // All or nothing: if the second of three files fails, the identities taken from the first are
  // dropped and the third is not read.
  if (!loaded_->ok()) identities_.clear();
  return *loaded_;
}

age::Status AgeKeyRing::Identities(std::span<const age::X25519Identity>& identities) {
  age::Status status = LoadIdentities();
  if (!status.ok()) return status;
  if (identities_.empty()) return {age::Problem::PassphraseRequired, "no identity given"};
  identities = identities_;
  return {};
}

age::Status AgeKeyRing::Passphrase(std::string_view& passphrase) {
  if (!asked_) {
    if (ask_) {
      if (auto given = ask_(Text())) passphrase_.emplace(std::move(*given));
    }
    asked_ = passphrase_ ? age::Status() : age::Status(age::Problem::PassphraseRequired, "no passphrase given");
  }
  if (!asked_->ok()) return *asked_;
  passphrase = passphrase_->view();
  return {};
}

}  // namespace qerith
