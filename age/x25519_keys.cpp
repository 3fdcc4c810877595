/*
 * Reads, writes and uses X25519 keys. A recipient wraps in two steps: PrepareWrapping makes an
 * ephemeral key pair and derives the wrapping key without needing the file key, and Wrap then
 * seals the file key with it. An identity does the other half: Unwrap combines its scalar with the
 * stanza's share and reaches the same key through WrapKey. Both sides must give WrapKey the same
 * share and recipient point, or the tag will not match.
 */
#include "age/x25519_keys.h"

#include <algorithm>

#include "age/base64.h"
#include "age/bech32.h"

namespace qerith::age {
namespace {

constexpr std::string_view kRecipientPrefix = "age";
constexpr std::string_view kIdentityPrefix = "AGE-SECRET-KEY-";
constexpr std::string_view kWrapInfo = "age-encryption.org/v1/X25519";
constexpr std::size_t kBodySize = 16 + ChaCha20Poly1305::kTagSize;

bool AllZero(const X25519Point& point) {
  return std::all_of(point.begin(), point.end(), [](std::uint8_t b) { return b == 0; });
}

// The key that wraps the file key between an ephemeral share and a recipient.
Expected<Key256> WrapKey(const CryptoLibrary& library, const X25519Point& shared, const X25519Point& share,
                         const X25519Point& recipient) {
  std::array<std::uint8_t, 64> salt;
  std::copy(share.begin(), share.end(), salt.begin());
  // Bytes 0 to 31 are the share and 32 to 63 the recipient. Swapping them would yield another key,
  // and existing stanzas would no longer open.
  std::copy(recipient.begin(), recipient.end(), salt.begin() + 32);
  return HkdfSha256(library, shared, salt, kWrapInfo);
}

Status Unsupported(const std::string& kind) {
  return Status(Problem::UnsupportedKey, kind + " keys are not supported; only X25519 keys are");
}

}  // namespace

Expected<X25519Recipient> X25519Recipient::Parse(std::string_view text) {
  std::optional<Bech32Parts> parts = DecodeBech32(text);
  if (!parts) {
    // An SSH key is not Bech32, so it can only be recognised here, after decoding has failed.
    if (text.starts_with("ssh-")) return Unsupported("SSH");
    return Status(Problem::InvalidKey, "not an age recipient (\"age1…\")");
  }
  if (parts->prefix == kRecipientPrefix) {
    if (parts->data.size() != X25519Point().size())
      return Status(Problem::InvalidKey, "an X25519 recipient of a wrong length");
    X25519Point point;
    std::copy(parts->data.begin(), parts->data.end(), point.begin());
    return X25519Recipient(point);
  }
  // Bech32 splits at the last "1", so a text such as "age1abc1…" has the prefix "age1abc" and
  // lands here rather than in the X25519 branch.
  if (parts->prefix.starts_with("age1")) return Unsupported("post-quantum, tagged and plugin");
  return Status(Problem::InvalidKey, "not an age recipient (\"age1…\")");
}

std::string X25519Recipient::Encode() const {
  // 80 is enough: 3 prefix characters, the separator, 52 for 32 bytes in groups of five bits, and
  // 6 of checksum make 62.
  SecretText text(80);
  EncodeBech32(kRecipientPrefix, point_, false, text);
  return text.text();
}

Expected<X25519Wrapping> X25519Recipient::PrepareWrapping(const CryptoLibrary& library) const {
  X25519Scalar ephemeral;
  FillRandom(library, ephemeral.span());
  const X25519Point share = X25519Base(library, ephemeral);
  Expected<X25519Point> shared = X25519(library, ephemeral, &point_);
  if (!shared.ok()) return Status(Problem::InvalidKey, "the recipient is not a usable X25519 key");
  // A low-order point gives zeros whatever the ephemeral scalar, so the wrapping key would depend
  // on public values alone.
  if (AllZero(shared.value())) return Status(Problem::InvalidKey, "the recipient is a point of low order");
  Expected<Key256> key = WrapKey(library, shared.value(), share, point_);
  // The shared secret is a plain array, so it is wiped by hand, and before a failed key can return
  // early.
  WipeBytes(shared->data(), shared->size());
  if (!key.ok()) return key.status();
  return X25519Wrapping(point_, share, key.value());
}

Expected<Stanza> X25519Recipient::Wrap(const CryptoLibrary& library, const FileKey& fileKey,
                                       X25519Wrapping wrapping) const {
  if (wrapping.spent_) return Status(Problem::InvalidKey, "a wrapping used already");
  // The key was derived from the other recipient's point, so this recipient's identity could not
  // open a stanza sealed with it.
  if (wrapping.recipient_ != point_) return Status(Problem::InvalidKey, "a wrapping made for another recipient");
  Expected<ChaCha20Poly1305> aead = ChaCha20Poly1305::Make(library, wrapping.key_);
  if (!aead.ok()) return aead.status();
  Stanza stanza;
  stanza.arguments = {std::string(kX25519StanzaType), EncodeBase64Unpadded(wrapping.share_)};
  stanza.body.resize(kBodySize);
  // The zero nonce serves once per key: each prepared wrapping has its own ephemeral scalar, and a
  // spent one is refused above.
  Status sealed = aead->Seal(ChaCha20Poly1305::Nonce{}, fileKey.span(), stanza.body);
  if (!sealed.ok()) return sealed;
  return stanza;
}

Expected<Stanza> X25519Recipient::Wrap(const CryptoLibrary& library, const FileKey& fileKey) const {
  Expected<X25519Wrapping> wrapping = PrepareWrapping(library);
  if (!wrapping.ok()) return wrapping.status();
  return Wrap(library, fileKey, std::move(wrapping.value()));
}

// The recipient is computed from the parameter, not from scalar_, so the order in which the
// members are initialised does not matter.
X25519Identity::X25519Identity(const CryptoLibrary& library, const X25519Scalar& scalar)
    : scalar_(scalar), recipient_(X25519Base(library, scalar)) {}

X25519Identity X25519Identity::Generate(const CryptoLibrary& library) {
  X25519Scalar scalar;
  FillRandom(library, scalar.span(), RandomUse::LongTerm);
  return X25519Identity(library, scalar);
}

Expected<X25519Identity> X25519Identity::Parse(const CryptoLibrary& library, std::string_view text) {
  std::optional<Bech32Parts> parts = DecodeBech32(text);
  if (!parts) return Status(Problem::InvalidKey, "not an age identity (\"AGE-SECRET-KEY-1…\")");
  // Encode writes this prefix in capitals, so the comparison relies on DecodeBech32 returning it
  // in lower case.
  if (parts->prefix == "age-secret-key-") {
    if (parts->data.size() != X25519Scalar::size())
      return Status(Problem::InvalidKey, "an X25519 identity of a wrong length");
    X25519Scalar scalar(std::span<const std::uint8_t, 32>(parts->data.data(), 32));
    return X25519Identity(library, scalar);
  }
  if (parts->prefix.starts_with("age-secret-key-") || parts->prefix.starts_with("age-plugin-")) {
    return Unsupported("post-quantum and plugin");
  }
  return Status(Problem::InvalidKey, "not an age identity (\"AGE-SECRET-KEY-1…\")");
}

SecretText X25519Identity::Encode() const {
  // With the 15-character prefix the text is 74 long, within the 80 reserved; SecretText does not
  // grow past its capacity.
  SecretText text(80);
  EncodeBech32(kIdentityPrefix, scalar_.span(), true, text);
  return text;
}

Status CheckX25519Stanza(const Stanza& stanza) {
  if (stanza.arguments.size() != 2) return Status(Problem::DamagedHeader, "an X25519 stanza without exactly one share");
  std::optional<Bytes> share = DecodeBase64Unpadded(stanza.arguments[1]);
  if (!share || share->size() != X25519Point().size()) {
    return Status(Problem::DamagedHeader, "an X25519 stanza whose share is not 32 bytes of canonical base64");
  }
  if (stanza.body.size() != kBodySize)
    return Status(Problem::DamagedHeader, "an X25519 stanza whose body is not 32 bytes");
  return Status();
}

Expected<FileKey> X25519Identity::Unwrap(const CryptoLibrary& library, const Stanza& stanza) const {
  if (stanza.Type() != kX25519StanzaType) return Status(Problem::NoMatchingIdentity, "not an X25519 stanza");
  Status check = CheckX25519Stanza(stanza);
  if (!check.ok()) return check;
  X25519Point share;
  // value() has something to return because CheckX25519Stanza has just decoded the same argument
  // and found 32 bytes.
  const Bytes decoded = DecodeBase64Unpadded(stanza.arguments[1]).value();
  std::copy(decoded.begin(), decoded.end(), share.begin());
  Expected<X25519Point> shared = X25519(library, scalar_, &share);
  if (!shared.ok() || AllZero(shared.value())) {
    return Status(Problem::DamagedHeader, "an X25519 stanza whose share gives a shared secret of zeros");
  }
  Expected<Key256> key = WrapKey(library, shared.value(), share, recipient_.Point());
  WipeBytes(shared->data(), shared->size());
  if (!key.ok()) return key.status();
  Expected<ChaCha20Poly1305> aead = ChaCha20Poly1305::Make(library, key.value());
  if (!aead.ok()) return aead.status();
  FileKey fileKey;
  // Nothing in the stanza names its recipient, so a tag mismatch is how an identity learns that it
  // is not meant. NoMatchingIdentity lets UnwrapWithIdentities go on, while the DamagedHeader
  // results above end its search.
  if (!aead->Open(ChaCha20Poly1305::Nonce{}, stanza.body, fileKey.span())) {
    return Status(Problem::NoMatchingIdentity, "the X25519 stanza is for another identity");
  }
  return fileKey;
}

}  // namespace qerith::age
