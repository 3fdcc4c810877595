/*
 * Wraps a file key under a passphrase and unwraps it again. Both directions run scrypt over the
 * passphrase and LabelledSalt, then seal or open the 16-byte file key with a ChaCha20Poly1305 made
 * for that one use. Wrapping draws a new salt and writes it with the work factor into the stanza's
 * arguments. Unwrapping reads them back and finishes the cheap checks before it spends the scrypt
 * cost.
 */
#include "age/scrypt_stanza.h"

#include <array>
#include <string>

#include "age/base64.h"
#include "age/primitives.h"

namespace qerith::age {
namespace {

constexpr std::string_view kSaltLabel = "age-encryption.org/v1/scrypt";
constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kBodySize = 16 + ChaCha20Poly1305::kTagSize;

// scrypt's salt: the label, then the stanza's own salt.
std::array<std::uint8_t, kSaltLabel.size() + kSaltSize> LabelledSalt(ByteView salt) {
  std::array<std::uint8_t, kSaltLabel.size() + kSaltSize> labelled;
  std::copy(kSaltLabel.begin(), kSaltLabel.end(), labelled.begin());
  // `salt` must hold exactly kSaltSize bytes, as the array has no room for more: 28 of label and
  // 16 of salt make 44.
  std::copy(salt.begin(), salt.end(), labelled.begin() + kSaltLabel.size());
  return labelled;
}

// The work factor's decimal digits without a leading zero; -1 when malformed, and a value
// above any limit (but no overflow) when it has too many digits.
int ParseWorkFactor(std::string_view text) {
  if (text.empty() || text[0] < '1' || text[0] > '9') return -1;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    // Accumulation stops at four digits, so the value stays at or below 9999 and cannot overflow,
    // while the remaining characters are still checked. "123456" yields 1234.
    if (value < 1000) value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

Expected<Stanza> WrapWithPassphrase(const CryptoLibrary& library, const FileKey& fileKey, std::string_view passphrase,
                                    int workFactor) {
  if (passphrase.empty()) return Status(Problem::InvalidKey, "an empty passphrase");
  if (workFactor < 1 || workFactor > kMaxWorkFactor) return Status(Problem::InvalidKey, "a work factor out of range");
  std::array<std::uint8_t, kSaltSize> salt;
  FillRandom(library, salt, RandomUse::Public);
  Expected<Key256> key = Scrypt(library, passphrase, LabelledSalt(salt), workFactor);
  if (!key.ok()) return key.status();
  Expected<ChaCha20Poly1305> aead = ChaCha20Poly1305::Make(library, key.value());
  if (!aead.ok()) return aead.status();
  Stanza stanza;
  stanza.arguments = {std::string(kScryptStanzaType), EncodeBase64Unpadded(salt), std::to_string(workFactor)};
  stanza.body.resize(kBodySize);
  // The all-zero nonce serves once per key, because the new random salt gives each stanza a key of
  // its own.
  Status sealed = aead->Seal(ChaCha20Poly1305::Nonce{}, fileKey.span(), stanza.body);
  if (!sealed.ok()) return sealed;
  return stanza;
}

Expected<FileKey> UnwrapWithPassphrase(const CryptoLibrary& library, const Stanza& stanza, std::string_view passphrase,
                                       int maxWorkFactor) {
  if (stanza.Type() != kScryptStanzaType) return Status(Problem::NoMatchingIdentity, "not an scrypt stanza");
  if (stanza.arguments.size() != 3)
    return Status(Problem::DamagedHeader, "an scrypt stanza without exactly a salt and a work factor");
  std::optional<Bytes> salt = DecodeBase64Unpadded(stanza.arguments[1]);
  if (!salt || salt->size() != kSaltSize) {
    return Status(Problem::DamagedHeader, "an scrypt stanza whose salt is not 16 bytes of canonical base64");
  }
  const int workFactor = ParseWorkFactor(stanza.arguments[2]);
  if (workFactor < 0) return Status(Problem::DamagedHeader, "an scrypt stanza with a malformed work factor");
  if (stanza.body.size() != kBodySize)
    return Status(Problem::DamagedHeader, "an scrypt stanza whose body is not 32 bytes");
  // The limit comes after the format checks, so a malformed stanza is DamagedHeader whatever its
  // factor, and before Scrypt, whose memory doubles with each step.
  if (workFactor > maxWorkFactor) {
    return Status(Problem::WorkFactorTooHigh,
                  "scrypt work factor " + stanza.arguments[2] + " is above " + std::to_string(maxWorkFactor));
  }
  Expected<Key256> key = Scrypt(library, passphrase, LabelledSalt(*salt), workFactor);
  if (!key.ok()) return key.status();
  Expected<ChaCha20Poly1305> aead = ChaCha20Poly1305::Make(library, key.value());
  if (!aead.ok()) return aead.status();
  FileKey fileKey;
  // A failed tag cannot tell a wrong passphrase from an altered body or salt, so they share this
  // result.
  if (!aead->Open(ChaCha20Poly1305::Nonce{}, stanza.body, fileKey.span())) {
    return Status(Problem::WrongPassphrase, "the passphrase does not open the file");
  }
  return fileKey;
}

}  // namespace qerith::age
