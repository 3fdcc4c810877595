#pragma once
// The keys of salted password checks: scrypt of the password under a check's salt. Deriving one
// is meant to be slow (that is what makes a stolen checks file slow to guess against), so each
// key is derived once and kept for as long as this object lives: a program keeps one for all its
// jobs. A checks file is meant to hold one salt; one made with many cannot make a job slow, as a
// job derives only a few keys for checks of salts other than its own, and takes the checks it
// has no key for as absent (they then neither pass nor refuse a password).
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "age/crypto_library.h"
#include "engine/password_check.h"
#include "text/text.h"

namespace qerith {

class CheckKeys {
 public:
  // The cost of new checks: N = 2^14 (with r = 8, p = 1), 16 MiB of memory, about a tenth of a
  // second per key on the processors the program is built on (bench/password_check_bench.cpp).
  static constexpr std::uint8_t kLogN = 14;
  // Checks of a higher cost are taken as absent: deriving their keys could take minutes.
  static constexpr std::uint8_t kMostLogN = kLogN + 2;
  // Keys a job derives at most for the checks it verifies (its own salt's key aside).
  static constexpr int kDerivationsPerJob = 4;
  static constexpr std::size_t kKeysKept = 8;

  explicit CheckKeys(const age::CryptoLibrary& library);
  CheckKeys(const CheckKeys&) = delete;
  CheckKeys& operator=(const CheckKeys&) = delete;
  ~CheckKeys();

  // A job begins: it may derive kDerivationsPerJob keys for checks again.
  void StartJob();
  // The check that `password` gives for the content under the key of `stored`; nullopt when
  // there is none to be had (a cost above kMostLogN, the job's derivations spent, the library
  // failing).
  std::optional<PasswordCheck> CheckOf(const CheckRecord& stored, const CipherKey& password, std::string_view plainHead,
                                       std::uint64_t length);
  // A new salted check of the content for `digest`, under the salt that `known` holds checks of
  // this cost with, or else one that this object made at random; nullopt when the key cannot be
  // derived.
  std::optional<CheckRecord> NewCheck(const PasswordChecks& known, const Text& digest, const CipherKey& password,
                                      std::string_view plainHead, std::uint64_t length);
  // How many keys were derived, in all (for tests of the cost).
  int Derivations() const;

 private:
  struct Derived {
    CipherKey password;
    CheckSalt salt;
    DerivedCheckKey key;
  };
  // The key, derived now when it is not kept yet and `counted` derivations are left.
  const DerivedCheckKey* KeyFor(const CipherKey& password, const CheckSalt& salt, bool counted);

  const age::CryptoLibrary& library_;
  mutable std::mutex lock_;
  std::vector<std::unique_ptr<Derived>> kept_;  // the latest last
  std::optional<CheckSalt> ownSalt_;
  int leftThisJob_ = kDerivationsPerJob;
  int derivations_ = 0;
};

}  // namespace qerith
