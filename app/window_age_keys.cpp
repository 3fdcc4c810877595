#include "app/window_age_keys.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/main_window_view.h"
#include "common/system_texts.h"
#include "platform/files.h"
#include "text/wipe.h"

namespace qerith {
namespace {

// The answer of the dialog, handed from the window's thread to the one that waits for it.
struct PendingAnswer {
  std::mutex lock;
  std::condition_variable answered;
  bool done = false;
  std::optional<age::SecretText> passphrase;
};

std::optional<age::SecretText> SecretOf(std::optional<Utf8> entered) {
  if (!entered) return std::nullopt;
  std::string bytes(entered->begin(), entered->end());
  WipeBytes(entered->data(), entered->size());
  std::optional<age::SecretText> secret;
  if (!bytes.empty()) {
    secret.emplace(bytes.size());
    if (!secret->Append(bytes)) secret.reset();
  }
  WipeString(bytes);
  return secret;
}

}  // namespace

age::Status WindowAgeKeys::Unlock(const std::atomic<bool>& stop) {
  std::lock_guard<std::mutex> guard(lock_);
  if (unlocked_) return {};
  if (platform::KindOfPath(keyFile_) != platform::PathKind::File) return {};
  std::optional<age::SecretText> passphrase = ask_ ? ask_(stop) : std::nullopt;
  if (!passphrase) return {age::Problem::PassphraseRequired, "no passphrase for " + keyFile_};
  // The ring asks once, while it loads, and is never asked again: it holds the identity then.
  auto ring = std::make_unique<AgeKeyRing>(library_, std::vector<Text>{keyFile_}, [&passphrase](const Text& /*what*/) {
    std::optional<age::SecretText> given;
    if (passphrase) given.emplace(std::move(*passphrase));
    passphrase.reset();
    return given;
  });
  age::Status loaded = ring->Load();
  if (loaded.ok()) unlocked_ = std::move(ring);
  return loaded;
}

age::Status WindowAgeKeys::Identities(std::span<const age::X25519Identity>& identities) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!unlocked_) return {age::Problem::PassphraseRequired, "no key for age files"};
  return unlocked_->Identities(identities);
}

age::Status WindowAgeKeys::Passphrase(std::string_view& /*passphrase*/) {
  return {age::Problem::PassphraseRequired, "passphrase files are opened on the command line"};
}

std::optional<age::SecretText> AskKeyPassphraseOnWindow(MainWindowView& window, const std::atomic<bool>& stop) {
  auto pending = std::make_shared<PendingAnswer>();
  window.PostToWindowThread([pending, &window] {
    std::optional<age::SecretText> passphrase = SecretOf(window.AskPassword(
        texts::kAgeKeyDialogTitle, texts::kAgeKeyPrompt, texts::kPasswordConfirmButton, texts::kPasswordCancelButton));
    {
      std::lock_guard<std::mutex> guard(pending->lock);
      if (passphrase) pending->passphrase.emplace(std::move(*passphrase));
      pending->done = true;
    }
    pending->answered.notify_all();
  });
  // The window's thread may itself be waiting for the job (the window closing): the stop that
  // it sends first ends the wait.
  constexpr auto kStopCheck = std::chrono::milliseconds(50);
  std::unique_lock<std::mutex> guard(pending->lock);
  while (!pending->answered.wait_for(guard, kStopCheck, [&] { return pending->done; })) {
    if (stop.load()) return std::nullopt;
  }
  return std::move(pending->passphrase);
}

}  // namespace qerith
