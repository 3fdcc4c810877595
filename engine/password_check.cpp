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

PasswordCheck ComputePasswordCheck(const CipherKey& key, std::string_view plainHead, std::uint64_t length) {
  Text message(plainHead.substr(0, kCheckedPlainBytes));
  for (int n = 0; n < 8; ++n) message += static_cast<char>(length >> (8 * n));
  return HmacMd5(key.bytes(), message);
}

Text CheckRecordPayload(const CheckRecord& record) {
  Text payload = record.digest;
  payload.append(reinterpret_cast<const char*>(record.check.data()), record.check.size());
  return payload;
}

std::optional<CheckRecord> ParseCheckRecordPayload(std::string_view payload) {
  if (payload.size() != kDigestDigits + std::tuple_size_v<PasswordCheck>) return std::nullopt;
  CheckRecord record;
  record.digest = Text(payload.substr(0, kDigestDigits));
  for (char c : record.digest) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  std::copy(payload.begin() + kDigestDigits, payload.end(), record.check.begin());
  return record;
}

void PasswordChecks::Add(const CheckRecord& record) {
  auto& checks = byDigest_[record.digest];
  if (std::find(checks.begin(), checks.end(), record.check) == checks.end()) checks.push_back(record.check);
}

PasswordChecks::Verdict PasswordChecks::Verify(const Text& digest, const PasswordCheck& check) const {
  auto found = byDigest_.find(digest);
  if (found == byDigest_.end() || found->second.empty()) return Verdict::NoCheck;
  const auto& checks = found->second;
  return std::find(checks.begin(), checks.end(), check) != checks.end() ? Verdict::Match : Verdict::Mismatch;
}

}  // namespace qerith
