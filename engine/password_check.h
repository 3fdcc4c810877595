#pragma once
// A check value that tells, when a ".dlx" file is deciphered, whether the password in force is
// the one it was enciphered with. It is HMAC-MD5 over the first 64 KiB of the plain content and
// the content's length, so it tells nothing about the content to whoever lacks the password.
// The ".dlx" file itself stays as it always was: the checks are kept beside the name log, by the
// digest of the ".dlx" file's bytes.
//
// The checks file travels apart from the ".dlx" files (a synced documents folder), so a check
// must not be a faster way to try passwords than a ".dlx" file is. A salted check is keyed with
// scrypt of the password under a random salt (engine/check_keys.h): each guess against it costs
// one derivation. Checks written before salts came are keyed with the bare password; they are
// still read and verified, and no new one is written.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "age/secret.h"
#include "text/text.h"

namespace qerith {

inline constexpr std::size_t kCheckedPlainBytes = 64 << 10;

using PasswordCheck = std::array<std::uint8_t, 16>;

// HMAC-MD5 (RFC 2104) of the message under the key.
PasswordCheck HmacMd5(std::string_view key, std::string_view message);
// The unsalted check of a content whose first bytes (at most kCheckedPlainBytes) are
// `plainHead` and whose length is `length`, under the key that the content is enciphered with.
PasswordCheck ComputePasswordCheck(const CipherKey& key, std::string_view plainHead, std::uint64_t length);
// The salted check of the same, under the key derived from that key and the check's salt.
using DerivedCheckKey = age::Secret<32>;
PasswordCheck ComputeSaltedCheck(const DerivedCheckKey& key, std::string_view plainHead, std::uint64_t length);

// The salt of salted checks and the scrypt cost they were derived with (N = 2^logN).
struct CheckSalt {
  static constexpr std::size_t kSize = 16;
  std::uint8_t logN = 0;
  std::array<std::uint8_t, kSize> bytes{};
  bool operator==(const CheckSalt& other) const = default;
};

enum class CheckKind : char {
  Unsalted = 'C',   // keyed with the bare password (written by earlier versions)
  Salted = 'S',     // keyed with scrypt of the password under the record's salt
  Unchecked = 'U',  // no check: the content was once deciphered without a check that matched
};

// One stored entry of the checks: the digest of the ".dlx" file's bytes and the check of its
// content; or a mark that a ".dlx" file of that digest was deciphered unverified. Its output may
// be what a wrong password made of it, which enciphered under that same password gives the very
// same bytes again: a check taken then would vouch for the wrong password, so none is taken
// for a marked digest.
struct CheckRecord {
  Text digest;  // 32 lower-case hexadecimal digits
  PasswordCheck check{};
  CheckKind kind = CheckKind::Salted;
  CheckSalt salt;  // of a salted check
  bool operator==(const CheckRecord& other) const = default;
};
CheckRecord SaltedCheck(const Text& digest, const PasswordCheck& check, const CheckSalt& salt);
CheckRecord UnsaltedCheck(const Text& digest, const PasswordCheck& check);
CheckRecord UncheckedMark(const Text& digest);
// The stored form of a record (its frame's kind is the record's kind): the digest, then the
// check, then for a salted check the cost and the salt. Distinct records have distinct forms.
Text CheckRecordPayload(const CheckRecord& record);
std::optional<CheckRecord> ParseCheckRecordPayload(CheckKind kind, std::string_view payload);

// The check that the password in force gives for one content, under the key of a stored check
// (none for an unsalted one); nullopt when it cannot be had (its key is not derived).
using CheckOfContent = std::function<std::optional<PasswordCheck>(const CheckRecord& stored)>;

// The checks known for each digest. One digest may have several: the same password under
// different salts, or an unsalted and a salted check of one encryption.
class PasswordChecks {
 public:
  enum class Verdict { NoCheck, Match, Mismatch };

  void Add(const CheckRecord& record);
  // Match when any check of the digest equals what `checkOf` gives under its key; NoCheck when
  // the digest has none that `checkOf` can compute. Unsalted checks are tried first, as they
  // cost nothing to compute.
  Verdict Verify(const Text& digest, const CheckOfContent& checkOf) const;
  // Whether a ".dlx" file of the digest was deciphered unverified.
  bool Unchecked(const Text& digest) const { return unchecked_.contains(digest); }
  // The salt of the first salted check made with the cost `logN`, if any.
  std::optional<CheckSalt> SaltOfCost(std::uint8_t logN) const;
  bool Empty() const { return byDigest_.empty() && unchecked_.empty(); }

 private:
  std::unordered_set<Text> known_;  // the stored form of every record added
  std::unordered_map<Text, std::vector<CheckRecord>> byDigest_;
  std::unordered_set<Text> unchecked_;
  std::map<std::uint8_t, CheckSalt> firstSaltOfCost_;
};

}  // namespace qerith
