/*
 * Wraps libgcrypt for the age format. Where a call can fail with a reason, its error becomes a
 * LibraryFailure status. The CryptoLibrary reference is passed along but not read, so it serves
 * only as something a caller must hold. HkdfSha256 is built from two HmacSha256 calls, and
 * X25519Base is X25519 without a point. A ChaCha20Poly1305 object owns one keyed handle, which
 * Start resets before each message.
 */
#include "age/primitives.h"

#include <gcrypt.h>

#include <algorithm>
#include <string>

namespace qerith::age {
namespace {

Status Failure(const char* what, gcry_error_t error) {
  return Status(Problem::LibraryFailure, std::string(what) + ": " + gcry_strerror(error));
}

// An HMAC-SHA-256 context keyed once; its state lies in secure memory and is wiped on close.
class Hmac {
 public:
  ~Hmac() {
    if (handle_ != nullptr) gcry_mac_close(handle_);
  }
  gcry_error_t Start(ByteView key) {
    gcry_error_t error = gcry_mac_open(&handle_, GCRY_MAC_HMAC_SHA256, GCRY_MAC_FLAG_SECURE, nullptr);
    if (error != 0) return error;
    return gcry_mac_setkey(handle_, key.data(), key.size());
  }
  gcry_error_t Write(ByteView data) { return data.empty() ? 0 : gcry_mac_write(handle_, data.data(), data.size()); }
  // gcry_mac_read takes the length by address and may write it back, so `size` is a copy of its
  // own.
  gcry_error_t Read(std::uint8_t* out, std::size_t size) { return gcry_mac_read(handle_, out, &size); }

 private:
  gcry_mac_hd_t handle_ = nullptr;
};

}  // namespace

void FillRandom(const CryptoLibrary&, ByteSpan out, RandomUse use) {
  if (use == RandomUse::Public) {
    gcry_create_nonce(out.data(), out.size());
    return;
  }
  gcry_randomize(out.data(), out.size(), use == RandomUse::LongTerm ? GCRY_VERY_STRONG_RANDOM : GCRY_STRONG_RANDOM);
}

Expected<X25519Point> X25519(const CryptoLibrary&, const X25519Scalar& scalar, const X25519Point* point) {
  X25519Point result{};
  gcry_error_t error =
      gcry_ecc_mul_point(GCRY_ECC_CURVE25519, result.data(), scalar.data(), point == nullptr ? nullptr : point->data());
  if (error != 0) return Failure("X25519", error);
  return result;
}

X25519Point X25519Base(const CryptoLibrary& library, const X25519Scalar& scalar) {
  // The base point is always accepted.
  return X25519(library, scalar, nullptr).value();
}

Expected<Mac256> HmacSha256(const CryptoLibrary&, ByteView key, std::initializer_list<ByteView> parts) {
  Hmac hmac;
  gcry_error_t error = hmac.Start(key);
  // The first error sticks: later parts and the read are skipped, and that error is reported.
  // Parts are joined without separators, so "ab", "c" and "a", "bc" give the same MAC.
  for (ByteView part : parts) {
    if (error == 0) error = hmac.Write(part);
  }
  Mac256 mac{};
  if (error == 0) error = hmac.Read(mac.data(), mac.size());
  if (error != 0) return Failure("HMAC-SHA-256", error);
  return mac;
}

Expected<Key256> HkdfSha256(const CryptoLibrary& library, ByteView ikm, ByteView salt, std::string_view info) {
  // An absent salt is a hash length of zeros (RFC 5869, 2.2); HMAC pads a shorter key with zeros
  // anyway, but libgcrypt takes no empty key.
  static constexpr std::array<std::uint8_t, 32> kNoSalt{};
  Expected<Mac256> extracted = HmacSha256(library, salt.empty() ? ByteView(kNoSalt) : salt, {ikm});
  if (!extracted.ok()) return extracted.status();
  Key256 prk(extracted.value());
  // Mac256 is a plain array that does not wipe itself, so once the bytes are copied into a Key256
  // this copy is wiped by hand.
  WipeBytes(extracted->data(), extracted->size());
  static constexpr std::uint8_t kFirstBlock = 1;
  // One block is enough: HMAC-SHA-256 yields the 32 bytes wanted, so the output is HMAC(prk, info
  // || 0x01) and no further block is chained.
  Expected<Mac256> expanded = HmacSha256(library, prk.span(), {BytesOf(info), ByteView(&kFirstBlock, 1)});
  if (!expanded.ok()) return expanded.status();
  Key256 okm(expanded.value());
  WipeBytes(expanded->data(), expanded->size());
  return okm;
}

bool EqualInConstantTime(ByteView a, ByteView b) {
  if (a.size() != b.size()) return false;
  unsigned difference = 0;
  // Differences are gathered with OR and without an early exit, so the time does not show where a
  // mismatch lies: 0x41 against 0x43 leaves 0x02 set whatever follows.
  for (std::size_t n = 0; n < a.size(); ++n) difference |= static_cast<unsigned>(a[n] ^ b[n]);
  return difference == 0;
}

// logN must lie in 1..30 for the shift to fit an int; 18 gives N = 262144. The passphrase
// functions bound it before they call.
Expected<Key256> Scrypt(const CryptoLibrary&, std::string_view passphrase, ByteView salt, int logN) {
  Key256 key;
  // libgcrypt's scrypt takes N as its sub-algorithm and p as its iterations; r is always 8.
  gcry_error_t error = gcry_kdf_derive(passphrase.data(), passphrase.size(), GCRY_KDF_SCRYPT, 1 << logN, salt.data(),
                                       salt.size(), 1, key.size(), key.data());
  if (error != 0) return Failure("scrypt", error);
  return key;
}

Expected<ChaCha20Poly1305> ChaCha20Poly1305::Make(const CryptoLibrary&, const Key256& key) {
  gcry_cipher_hd_t handle = nullptr;
  gcry_error_t error = gcry_cipher_open(&handle, GCRY_CIPHER_CHACHA20, GCRY_CIPHER_MODE_POLY1305, GCRY_CIPHER_SECURE);
  if (error == 0) error = gcry_cipher_setkey(handle, key.data(), key.size());
  // libgcrypt's close accepts a null handle, which covers a failed open here and a moved-from
  // object in the destructor.
  if (error != 0) {
    gcry_cipher_close(handle);
    return Failure("ChaCha20-Poly1305", error);
  }
  return ChaCha20Poly1305(handle);
}

ChaCha20Poly1305& ChaCha20Poly1305::operator=(ChaCha20Poly1305&& other) noexcept {
  if (this != &other) {
    gcry_cipher_close(handle_);
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

ChaCha20Poly1305::~ChaCha20Poly1305() { gcry_cipher_close(handle_); }

bool ChaCha20Poly1305::Start(const Nonce& nonce) {
  // A reset keeps the key and clears the previous message's state.
  return gcry_cipher_reset(handle_) == 0 && gcry_cipher_setiv(handle_, nonce.data(), nonce.size()) == 0;
}

Status ChaCha20Poly1305::Seal(const Nonce& nonce, ByteView plain, ByteSpan out) {
  if (out.size() != plain.size() + kTagSize) return Status(Problem::LibraryFailure, "sealing into a wrong size");
  if (!Start(nonce)) return Status(Problem::LibraryFailure, "ChaCha20-Poly1305: the nonce was refused");
  gcry_error_t error = 0;
  if (!plain.empty()) {
    // A null input of length 0 is libgcrypt's form for working in place on the output buffer.
    error = plain.data() == out.data()
                ? gcry_cipher_encrypt(handle_, out.data(), plain.size(), nullptr, 0)
                : gcry_cipher_encrypt(handle_, out.data(), plain.size(), plain.data(), plain.size());
  }
  if (error == 0) error = gcry_cipher_gettag(handle_, out.data() + plain.size(), kTagSize);
  if (error != 0) return Failure("ChaCha20-Poly1305", error);
  return Status();
}

bool ChaCha20Poly1305::Open(const Nonce& nonce, ByteView sealed, ByteSpan out) {
  // The length is compared with the tag size first, since the unsigned subtraction would wrap for
  // a shorter input. A 32-byte input needs a 16-byte `out`.
  if (sealed.size() < kTagSize || out.size() != sealed.size() - kTagSize || !Start(nonce)) return false;
  const std::size_t size = out.size();
  // The tag is read before the text is opened in place over it.
  std::array<std::uint8_t, kTagSize> tag;
  std::copy_n(sealed.data() + size, kTagSize, tag.begin());
  gcry_error_t error = 0;
  if (size > 0) {
    error = sealed.data() == out.data() ? gcry_cipher_decrypt(handle_, out.data(), size, nullptr, 0)
                                        : gcry_cipher_decrypt(handle_, out.data(), size, sealed.data(), size);
  }
  if (error == 0) error = gcry_cipher_checktag(handle_, tag.data(), tag.size());
  // Decryption has already written to `out` when the tag is checked, so a mismatch must clear it.
  // In place this also destroys the ciphertext, and the same buffer cannot be tried again.
  if (error != 0) {
    std::fill(out.begin(), out.end(), std::uint8_t{0});
    return false;
  }
  return true;
}

}  // namespace qerith::age
