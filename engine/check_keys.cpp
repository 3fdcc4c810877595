/*
 * Computes password checks, running the slow scrypt derivation only for a password and salt whose
 * key is not kept. CheckOf and NewCheck both get salted keys through KeyFor, which searches the
 * kept ones first. One mutex guards the keys, the counters and the salt for new checks; it is held
 * through a derivation, so other callers wait. StartJob refills the allowance that verification
 * draws on.
 */
#include "engine/check_keys.h"

#include "age/primitives.h"

namespace qerith {
namespace {

// Keys of checks are of this program's checks only, whatever else scrypt is used for.
constexpr std::string_view kSaltLabel = "qerith/password-check/v1";

}  // namespace

CheckKeys::CheckKeys(const age::CryptoLibrary& library) : library_(library) {}

CheckKeys::~CheckKeys() = default;

void CheckKeys::StartJob() {
  std::lock_guard<std::mutex> hold(lock_);
  leftThisJob_ = kDerivationsPerJob;
}

int CheckKeys::Derivations() const {
  std::lock_guard<std::mutex> hold(lock_);
  return derivations_;
}

// The caller must hold lock_ and be done with the pointer before releasing it, since a later call
// may evict that key. A kept key is given even when the allowance is spent.
const DerivedCheckKey* CheckKeys::KeyFor(const CipherKey& password, const CheckSalt& salt, bool counted) {
  for (const auto& derived : kept_) {
    if (derived->salt == salt && derived->password.bytes() == password.bytes()) return &derived->key;
  }
  if (salt.logN > kMostLogN || !library_.Ready() || (counted && leftThisJob_ <= 0)) return nullptr;
  // Taken before the derivation, so one that fails uses up allowance too.
  if (counted) --leftThisJob_;
  ++derivations_;
  std::string labelled(kSaltLabel);
  labelled.append(reinterpret_cast<const char*>(salt.bytes.data()), salt.bytes.size());
  age::Expected<age::Key256> key =
      age::Scrypt(library_, password.bytes(), age::BytesOf(labelled), static_cast<int>(salt.logN));
  if (!key.ok()) return nullptr;
  // Drops the key derived longest ago, however recently it was used.
  if (kept_.size() >= kKeysKept) kept_.erase(kept_.begin());
  kept_.push_back(std::make_unique<Derived>(Derived{CipherKey(std::string(password.bytes())), salt, *key}));
  return &kept_.back()->key;
}

std::optional<PasswordCheck> CheckKeys::CheckOf(const CheckRecord& stored, const CipherKey& password,
                                                std::string_view plainHead, std::uint64_t length) {
  if (stored.kind == CheckKind::Unsalted) return ComputePasswordCheck(password, plainHead, length);
  if (stored.kind != CheckKind::Salted) return std::nullopt;
  std::lock_guard<std::mutex> hold(lock_);
  // False while no own salt is set, so the derivation then counts.
  const bool own = stored.salt.logN == kLogN && ownSalt_ == stored.salt;
  const DerivedCheckKey* key = KeyFor(password, stored.salt, !own);
  if (key == nullptr) return std::nullopt;
  return ComputeSaltedCheck(*key, plainHead, length);
}

std::optional<CheckRecord> CheckKeys::NewCheck(const PasswordChecks& known, const Text& digest,
                                               const CipherKey& password, std::string_view plainHead,
                                               std::uint64_t length) {
  std::lock_guard<std::mutex> hold(lock_);
  if (std::optional<CheckSalt> inFile = known.SaltOfCost(kLogN)) {
    // Adopting the file's salt lets old and new checks of one password share a key.
    ownSalt_ = inFile;
  } else if (!ownSalt_ || ownSalt_->logN != kLogN) {
    if (!library_.Ready()) return std::nullopt;
    CheckSalt salt;
    salt.logN = kLogN;
    age::FillRandom(library_, age::ByteSpan(salt.bytes));
    ownSalt_ = salt;
  }
  const DerivedCheckKey* key = KeyFor(password, *ownSalt_, false);
  if (key == nullptr) return std::nullopt;
  return SaltedCheck(digest, ComputeSaltedCheck(*key, plainHead, length), *ownSalt_);
}

}  // namespace qerith
