/*
 * Keys an MD5 with the password's key to get a value for a content's head and length, and turns
 * check records into stored bytes and back. Both Compute functions reach HmacMd5 through
 * CheckUnderKey and differ in the key alone. A payload does not name its kind, so
 * ParseCheckRecordPayload must be told it. PasswordChecks takes that same payload as a record's
 * identity, and its Verify leaves the computing to a callback, so the collection holds no keys.
 */
#include "engine/password_check.h"

#include <algorithm>

#include "common/md5.h"
#include "text/wipe.h"

namespace qerith {
namespace {

constexpr std::size_t kBlock = 64;
constexpr std::size_t kDigestDigits = 32;

}  // namespace

PasswordCheck HmacMd5(std::string_view key, std::string_view message) {
  std::array<std::uint8_t, kBlock> padded{};
  // A key of 65 bytes or more is replaced by its 16-byte digest; one of up to 64 is used as it is.
  // The rest of the block stays zero either way.
  if (key.size() > kBlock) {
    Md5 shortened;
    shortened.Update(key.data(), key.size());
    Md5::Digest digest = shortened.Final();
    std::copy(digest.begin(), digest.end(), padded.begin());
  } else {
    std::copy(key.begin(), key.end(), padded.begin());
  }
  std::array<std::uint8_t, kBlock> inner{};
  std::array<std::uint8_t, kBlock> outer{};
  for (std::size_t n = 0; n < kBlock; ++n) {
    inner[n] = padded[n] ^ 0x36;
    outer[n] = padded[n] ^ 0x5C;
  }
  Md5 first;
  first.Update(inner.data(), inner.size());
  first.Update(message.data(), message.size());
  Md5::Digest innerDigest = first.Final();
  Md5 second;
  second.Update(outer.data(), outer.size());
  second.Update(innerDigest.data(), innerDigest.size());
  // The padded key and both of its masks give the key away.
  WipeBytes(padded.data(), padded.size());
  WipeBytes(inner.data(), inner.size());
  WipeBytes(outer.data(), outer.size());
  return second.Final();
}

namespace {

PasswordCheck CheckUnderKey(std::string_view key, std::string_view plainHead, std::uint64_t length) {
  Text message(plainHead.substr(0, kCheckedPlainBytes));
  // The length goes in as eight bytes, lowest first: 258 gives 02 01 and six zeros. Contents that
  // agree in their first 64 KiB but differ in length thus give different messages.
  for (int n = 0; n < 8; ++n) message += static_cast<char>(length >> (8 * n));
  return HmacMd5(key, message);
}

// Upper-case digits are refused: digests are looked up by exact text, so another spelling would
// never be found.
bool IsDigest(std::string_view digits) {
  return digits.size() == kDigestDigits && std::all_of(digits.begin(), digits.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

}  // namespace

PasswordCheck ComputePasswordCheck(const CipherKey& key, std::string_view plainHead, std::uint64_t length) {
  return CheckUnderKey(key.bytes(), plainHead, length);
}

PasswordCheck ComputeSaltedCheck(const DerivedCheckKey& key, std::string_view plainHead, std::uint64_t length) {
  return CheckUnderKey(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()), plainHead, length);
}

CheckRecord SaltedCheck(const Text& digest, const PasswordCheck& check, const CheckSalt& salt) {
  return CheckRecord{digest, check, CheckKind::Salted, salt};
}

CheckRecord UnsaltedCheck(const Text& digest, const PasswordCheck& check) {
  return CheckRecord{digest, check, CheckKind::Unsalted, {}};
}

CheckRecord UncheckedMark(const Text& digest) { return CheckRecord{digest, {}, CheckKind::Unchecked, {}}; }

// The digest must already be 32 digits, as it is written without a length or a separator.
Text CheckRecordPayload(const CheckRecord& record) {
  Text payload = record.digest;
  if (record.kind == CheckKind::Unchecked) return payload;
  payload.append(reinterpret_cast<const char*>(record.check.data()), record.check.size());
  if (record.kind == CheckKind::Salted) {
    payload += static_cast<char>(record.salt.logN);
    payload.append(reinterpret_cast<const char*>(record.salt.bytes.data()), record.salt.bytes.size());
  }
  return payload;
}

std::optional<CheckRecord> ParseCheckRecordPayload(CheckKind kind, std::string_view payload) {
  constexpr std::size_t kCheckSize = std::tuple_size_v<PasswordCheck>;
  // An unchecked mark takes 32 bytes, an unsalted check 32 + 16 = 48, a salted one 48 + 1 + 16 =
  // 65. The exact match below keeps every later copy within the payload.
  std::size_t size = kDigestDigits;
  if (kind != CheckKind::Unchecked) size += kCheckSize;
  if (kind == CheckKind::Salted) size += 1 + CheckSalt::kSize;
  if (payload.size() != size || !IsDigest(payload.substr(0, kDigestDigits))) return std::nullopt;
  CheckRecord record;
  record.kind = kind;
  record.digest = Text(payload.substr(0, kDigestDigits));
  if (kind == CheckKind::Unchecked) return record;
  std::copy_n(payload.begin() + kDigestDigits, kCheckSize, record.check.begin());
  if (kind == CheckKind::Salted) {
    const std::string_view salt = payload.substr(kDigestDigits + kCheckSize);
    record.salt.logN = static_cast<std::uint8_t>(salt[0]);
    std::copy(salt.begin() + 1, salt.end(), record.salt.bytes.begin());
  }
  return record;
}

void PasswordChecks::Add(const CheckRecord& record) {
  // A repeated record stops here, so Verify does not compute it twice. Kinds cannot be confused,
  // since their payloads differ in length.
  if (!known_.insert(CheckRecordPayload(record)).second) return;
  // Marks stay out of byDigest_, so a digest with nothing but a mark gets NoCheck from Verify.
  if (record.kind == CheckKind::Unchecked) {
    unchecked_.insert(record.digest);
    return;
  }
  byDigest_[record.digest].push_back(record);
  // try_emplace leaves an earlier salt of the same cost in place, so the order of Add calls
  // decides what SaltOfCost returns.
  if (record.kind == CheckKind::Salted) firstSaltOfCost_.try_emplace(record.salt.logN, record.salt);
}

PasswordChecks::Verdict PasswordChecks::Verify(const Text& digest, const CheckOfContent& checkOf) const {
  auto found = byDigest_.find(digest);
  if (found == byDigest_.end()) return Verdict::NoCheck;
  Verdict verdict = Verdict::NoCheck;
  // Unsalted checks first: they cost nothing to compute, and one that matches spares deriving.
  for (const bool unsalted : {true, false}) {
    for (const CheckRecord& stored : found->second) {
      if ((stored.kind == CheckKind::Unsalted) != unsalted) continue;
      const std::optional<PasswordCheck> computed = checkOf(stored);
      // A check that cannot be computed leaves the verdict alone. Mismatch therefore means that at
      // least one was computed and none matched.
      if (!computed) continue;
      if (*computed == stored.check) return Verdict::Match;
      verdict = Verdict::Mismatch;
    }
  }
  return verdict;
}

std::optional<CheckSalt> PasswordChecks::SaltOfCost(std::uint8_t logN) const {
  auto found = firstSaltOfCost_.find(logN);
  if (found == firstSaltOfCost_.end()) return std::nullopt;
  return found->second;
}

}  // namespace qerith
