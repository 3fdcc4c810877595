/*
 * Turns the command line's options into what the age jobs need: a list of recipients, a passphrase
 * to encrypt with, and a key ring to decrypt with. Prepare does this step by step and stops at the
 * first failure with a message. Settings comes after it and hands out pointers into this object,
 * which must therefore outlive the jobs. Ask supplies the passphrases, both for Prepare's own
 * steps and for the key ring when it calls back.
 */
#include "app/cli/cli_age.h"

#include "age/key_files.h"
#include "app/own_age_key.h"
#include "app/program.h"
#include "common/whole_file.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/terminal.h"
#include "text/wipe.h"

namespace qerith::cli {
namespace {

constexpr std::size_t kMostPassphraseBytes = 4096;

// Copies the text into a secret of exactly its size and wipes the plain string whether or not the
// copy succeeded, so the caller's text is gone after this call.
std::optional<age::SecretText> SecretOf(std::string& text) {
  age::SecretText secret(text.size());
  const bool whole = secret.Append(text);
  WipeString(text);
  if (!whole) return std::nullopt;
  return secret;
}

}  // namespace

CliAge::CliAge(const CliOptions& options, const Program& program) : options_(options), program_(program) {}

std::optional<age::SecretText> CliAge::Ask(std::string_view prompt, bool confirm) const {
  // With a password file there is no prompt and nothing to confirm: its first line answers each
  // request made here.
  if (options_.passwordFile) {
    auto read = ReadPasswordFile(*options_.passwordFile);
    if (!read) return std::nullopt;
    return SecretOf(*read);
  }
  auto first = platform::ReadSecretLine(Utf8FromBytes(prompt));
  // An empty line counts as no passphrase, and so does one over the limit: 4096 bytes pass, 4097
  // do not.
  if (!first || first->empty() || first->size() > kMostPassphraseBytes) {
    if (first) WipeString(*first);
    return std::nullopt;
  }
  if (confirm) {
    auto again = platform::ReadSecretLine(u8"Confirm the passphrase: ");
    const bool same = again && *again == *first;
    // The second copy has served once compared. The first is wiped below on a mismatch, or by
    // SecretOf when it is handed on.
    if (again) WipeString(*again);
    if (!same) {
      WipeString(*first);
      platform::WriteStandardText(platform::StandardStream::Error, u8"qerith-cli: the passphrases differ\n");
      return std::nullopt;
    }
  }
  return SecretOf(*first);
}

bool CliAge::PrepareOwnKey(std::string& error) {
  const OwnAgeKey own(program_.Crypto(), program_.AgeKeyFilePath(), program_.AgeRecipientFilePath());
  // The passphrase is needed only to make the key. Later runs skip this block and read the
  // recipient, which is enough to encrypt.
  if (!own.Exists()) {
    auto passphrase = Ask("A passphrase for your new key: ", /*confirm=*/true);
    if (!passphrase) {
      error = "no passphrase for the new key";
      return false;
    }
    age::Status made = own.Create(passphrase->view());
    if (!made.ok()) {
      error = "cannot make your key: " + made.Describe();
      return false;
    }
    platform::WriteStandardText(
        platform::StandardStream::Error,
        u8"qerith-cli: made your key for age files: " + platform::Utf8FromSystemText(own.IdentityFile()) +
            u8"\nIts recipient is in " + platform::Utf8FromSystemText(own.RecipientFile()) +
            u8"\nLosing this file or its passphrase loses every age file made for it: keep a copy of it with the "
            u8"encrypted files.\n");
  }
  auto recipient = own.Recipient();
  if (!recipient.ok()) {
    error = "cannot read your key's recipient: " + recipient.status().Describe();
    return false;
  }
  recipients_.push_back(*recipient);
  return true;
}

// Adds to what PrepareOwnKey may have put in the list: own key first, then the -r values, then the
// contents of the -R files. Duplicates are kept.
bool CliAge::ReadRecipients(std::string& error) {
  for (const Text& text : options_.recipients) {
    auto recipient = age::X25519Recipient::Parse(text);
    if (!recipient.ok()) {
      error = "not a recipient: " + text + " (" + recipient.status().Describe() + ")";
      return false;
    }
    recipients_.push_back(*recipient);
  }
  for (const Text& path : options_.recipientsFiles) {
    auto bytes = ReadWholeFileChecked(path, age::kMaxKeyFileBytes);
    if (!bytes) {
      error = "cannot read the recipients file " + path;
      return false;
    }
    auto read = age::ParseRecipientsFile(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!read.ok()) {
      error = "not a recipients file: " + path + " (" + read.status().Describe() + ")";
      return false;
    }
    recipients_.insert(recipients_.end(), read->begin(), read->end());
  }
  return true;
}

bool CliAge::Prepare(std::string& error) {
  if (!program_.Crypto().Ready()) {
    error = "the cryptographic library is not ready: " + program_.Crypto().Readiness().Describe();
    return false;
  }
  if (options_.age && !PrepareOwnKey(error)) return false;
  if (!ReadRecipients(error)) return false;
  if (options_.passphrase) {
    auto given = Ask("A passphrase for the files: ", /*confirm=*/true);
    if (!given) {
      error = "no passphrase given";
      return false;
    }
    passphrase_.emplace(std::move(*given));
    // Taken from the member, not from the local secret, which has been moved from and ends with
    // this block.
    passphraseView_ = passphrase_->view();
  }
  // The identity files given, or else the user's own key where there is one.
  std::vector<Text> identityFiles = options_.identities;
  // Noted before the user's own key may join the list: that key is not read at once, so its
  // passphrase is asked only when a job needs an identity.
  const bool explicitIdentities = !identityFiles.empty();
  if (!explicitIdentities && platform::KindOfPath(program_.AgeKeyFilePath()) == platform::PathKind::File) {
    identityFiles.push_back(program_.AgeKeyFilePath());
  }
  // The ring passes an empty text when it wants the passphrase of passphrase files, and a key
  // file's path otherwise. The callback holds this object's address, so the object must stay in
  // place while the ring is in use.
  auto ask = [this](const Text& what) {
    const std::string prompt = what.empty() ? "Passphrase of the age files: " : "Passphrase of " + what + ": ";
    return Ask(prompt, /*confirm=*/false);
  };
  keys_ = std::make_unique<AgeKeyRing>(program_.Crypto(), std::move(identityFiles), ask);
  // Identity files named on the command line are read at once, so that a wrong passphrase ends
  // the run before any file is touched.
  if (explicitIdentities) {
    age::Status loaded = keys_->Load();
    if (!loaded.ok()) {
      error = "cannot use the identity files: " + loaded.Describe();
      return false;
    }
  }
  return true;
}

AgeJobSettings CliAge::Settings() {
  AgeJobSettings settings;
  settings.library = &program_.Crypto();
  settings.encrypt = options_.AgeEncrypting();
  settings.recipients = recipients_;
  // Null tells the jobs that -p was not given. Otherwise it points to the view held here, not to a
  // copy.
  settings.passphrase = passphrase_ ? &passphraseView_ : nullptr;
  settings.keys = keys_.get();
  return settings;
}

}  // namespace qerith::cli
