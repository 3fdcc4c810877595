#pragma once
// A check value that tells, when a ".dlx" file is deciphered, whether the password in force is
// the one it was enciphered with. It is HMAC-MD5 under the password over the first 64 KiB of
// the plain content and the content's length, so it tells nothing about the content to
// whoever lacks the password. The ".dlx" file itself stays as it always was: the checks are
// kept beside the name log, by the digest of the ".dlx" file's bytes.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "text/text.h"

namespace qerith {

inline constexpr std::size_t kCheckedPlainBytes = 64 << 10;

using PasswordCheck = std::array<std::uint8_t, 16>;

// HMAC-MD5 (RFC 2104) of the message under the key.
PasswordCheck HmacMd5(std::string_view key, std::string_view message);
// The check of a content whose first bytes (at most kCheckedPlainBytes) are `plainHead` and
// whose length is `length`, under the key that the content is enciphered with.
PasswordCheck ComputePasswordCheck(const CipherKey& key, std::string_view plainHead, std::uint64_t length);

// One stored check: the digest of the ".dlx" file's bytes and the check of its content.
struct CheckRecord {
  Text digest;  // 32 lower-case hexadecimal digits
  PasswordCheck check{};
  bool operator==(const CheckRecord& other) const = default;
};
Text CheckRecordPayload(const CheckRecord& record);
std::optional<CheckRecord> ParseCheckRecordPayload(std::string_view payload);

// The checks known for each digest; several files of one content may have been enciphered
// under different passwords, so a digest may have several.
class PasswordChecks {
 public:
  enum class Verdict { NoCheck, Match, Mismatch };

  void Add(const CheckRecord& record);
  // Match when any check of the digest equals `check`; NoCheck when the digest has none.
  Verdict Verify(const Text& digest, const PasswordCheck& check) const;
  bool Empty() const { return byDigest_.empty(); }

 private:
  std::unordered_map<Text, std::vector<PasswordCheck>> byDigest_;
};

}  // namespace qerith
