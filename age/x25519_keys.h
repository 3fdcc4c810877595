#pragma once
// The X25519 recipient type: a recipient ("age1…", the public key) wraps a file key in a stanza
// that only its identity ("AGE-SECRET-KEY-1…", the private key) opens.
//
//   -> X25519 <ephemeral share, base64>
//   <ChaCha20-Poly1305 of the file key under HKDF(shared secret, share || recipient), base64>
#include <string>
#include <string_view>

#include "age/crypto_library.h"
#include "age/file_key.h"
#include "age/header.h"
#include "age/primitives.h"
#include "age/secret.h"
#include "age/status.h"

namespace qerith::age {

inline constexpr std::string_view kX25519StanzaType = "X25519";

class X25519Recipient;

// The half of wrapping a file key that does not depend on the key: a fresh ephemeral share and
// the key it gives with one recipient. It costs two scalar multiplications, so a writer of many
// files may have it made ahead on another thread. It wraps one file key only: its key with the
// stanza's fixed nonce must never seal a second one, so using it moves it away, and what it was
// moved from is spent: its key is wiped and wrapping with it is refused.
class X25519Wrapping {
 public:
  X25519Wrapping(X25519Wrapping&& other) noexcept { TakeFrom(other); }
  X25519Wrapping& operator=(X25519Wrapping&& other) noexcept {
    if (this != &other) TakeFrom(other);
    return *this;
  }
  X25519Wrapping(const X25519Wrapping&) = delete;
  X25519Wrapping& operator=(const X25519Wrapping&) = delete;

  const X25519Point& Recipient() const { return recipient_; }
  bool Spent() const { return spent_; }

 private:
  friend class X25519Recipient;
  X25519Wrapping(const X25519Point& recipient, const X25519Point& share, const Key256& key)
      : recipient_(recipient), share_(share), key_(key), spent_(false) {}
  void TakeFrom(X25519Wrapping& other) {
    recipient_ = other.recipient_;
    share_ = other.share_;
    key_ = other.key_;
    spent_ = other.spent_;
    other.key_ = Key256();
    other.spent_ = true;
  }

  X25519Point recipient_{};
  X25519Point share_{};
  Key256 key_;
  bool spent_ = true;
};

class X25519Recipient {
 public:
  explicit X25519Recipient(const X25519Point& point) : point_(point) {}
  // From "age1…". InvalidKey when it is not one; UnsupportedKey for recipients of types that
  // this program does not implement (post-quantum, tagged and plugin recipients).
  static Expected<X25519Recipient> Parse(std::string_view text);
  std::string Encode() const;  // "age1…"
  const X25519Point& Point() const { return point_; }

  // A stanza that wraps the file key for this recipient, with a fresh ephemeral key.
  Expected<Stanza> Wrap(const CryptoLibrary& library, const FileKey& fileKey) const;
  // The same in two steps: a fresh ephemeral key and what it gives (InvalidKey when this
  // recipient is no usable key), then the stanza from it. Wrapping with one made for another
  // recipient, or with one spent, is refused (InvalidKey).
  Expected<X25519Wrapping> PrepareWrapping(const CryptoLibrary& library) const;
  Expected<Stanza> Wrap(const CryptoLibrary& library, const FileKey& fileKey, X25519Wrapping wrapping) const;

  bool operator==(const X25519Recipient& other) const = default;

 private:
  X25519Point point_;
};

class X25519Identity {
 public:
  // A new identity from the random source for long-term keys.
  static X25519Identity Generate(const CryptoLibrary& library);
  // From "AGE-SECRET-KEY-1…". InvalidKey or UnsupportedKey as for recipients.
  static Expected<X25519Identity> Parse(const CryptoLibrary& library, std::string_view text);
  SecretText Encode() const;  // "AGE-SECRET-KEY-1…"
  const X25519Recipient& Recipient() const { return recipient_; }

  // The file key from a stanza. NoMatchingIdentity when the stanza is of another type or was
  // made for another identity; DamagedHeader when it is an X25519 stanza that breaks the
  // format's rules (its arguments, its share, its body's length, a shared secret of zeros).
  Expected<FileKey> Unwrap(const CryptoLibrary& library, const Stanza& stanza) const;

 private:
  X25519Identity(const CryptoLibrary& library, const X25519Scalar& scalar);
  X25519Scalar scalar_;
  X25519Recipient recipient_;
};

// Whether an X25519 stanza keeps the format's rules for its arguments and body (what an
// identity must reject before it tries to open it).
Status CheckX25519Stanza(const Stanza& stanza);

}  // namespace qerith::age
