#pragma once
// The few operations of libgcrypt that the age format is made of, in the shapes the format uses
// them: random bytes, X25519, HMAC-SHA-256 and HKDF-SHA-256 over it, scrypt, and
// ChaCha20-Poly1305. No other file of this library calls libgcrypt for them, and none includes
// its header in a header of its own.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "age/byte_view.h"
#include "age/crypto_library.h"
#include "age/secret.h"
#include "age/status.h"

struct gcry_cipher_handle;

namespace qerith::age {

// What random bytes are for: file keys and ephemeral keys are secrets of one file, an identity is
// kept for years; nonces and salts are written in the clear and need only never repeat nor be
// foreseen, which the library's nonce generator gives at a tenth of a secret's cost.
enum class RandomUse { Public, Session, LongTerm };
void FillRandom(const CryptoLibrary& library, ByteSpan out, RandomUse use = RandomUse::Session);

// X25519 (RFC 7748): the scalar times the point, or times the base point when none is given.
using X25519Point = std::array<std::uint8_t, 32>;
using X25519Scalar = Secret<32>;
// LibraryFailure when libgcrypt refuses the point; the result may be all zeros (a low-order
// point), which the caller must check where the format says so.
Expected<X25519Point> X25519(const CryptoLibrary& library, const X25519Scalar& scalar, const X25519Point* point);
X25519Point X25519Base(const CryptoLibrary& library, const X25519Scalar& scalar);

using Key256 = Secret<32>;
using Mac256 = std::array<std::uint8_t, 32>;

// HMAC-SHA-256 of the parts, one after another, under the key.
Expected<Mac256> HmacSha256(const CryptoLibrary& library, ByteView key, std::initializer_list<ByteView> parts);
// HKDF-SHA-256 (RFC 5869), extract then expand, to 32 bytes.
Expected<Key256> HkdfSha256(const CryptoLibrary& library, ByteView ikm, ByteView salt, std::string_view info);
// Whether two byte strings are equal, in a time that depends only on their lengths.
bool EqualInConstantTime(ByteView a, ByteView b);

// scrypt (RFC 7914) with r = 8 and p = 1, N = 2^logN, to 32 bytes. Costs 128 * 8 * 2^logN bytes
// of memory for the call (256 MiB at 18).
Expected<Key256> Scrypt(const CryptoLibrary& library, std::string_view passphrase, ByteView salt, int logN);

// ChaCha20-Poly1305 (RFC 7539) under one key, for any number of messages with distinct nonces.
// The key schedule lies in libgcrypt's secure memory and is wiped when the object ends. One
// object serves one thread at a time.
class ChaCha20Poly1305 {
 public:
  static constexpr std::size_t kTagSize = 16;
  using Nonce = std::array<std::uint8_t, 12>;

  static Expected<ChaCha20Poly1305> Make(const CryptoLibrary& library, const Key256& key);
  ChaCha20Poly1305(ChaCha20Poly1305&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  ChaCha20Poly1305& operator=(ChaCha20Poly1305&& other) noexcept;
  ChaCha20Poly1305(const ChaCha20Poly1305&) = delete;
  ChaCha20Poly1305& operator=(const ChaCha20Poly1305&) = delete;
  ~ChaCha20Poly1305();

  // Seals `plain` into `out`, which holds plain.size() + kTagSize bytes and may begin where
  // `plain` does (sealing in place).
  Status Seal(const Nonce& nonce, ByteView plain, ByteSpan out);
  // Opens `sealed` into `out` (sealed.size() - kTagSize bytes, or in place); false when the tag
  // does not match, and `out` is then zeroed: unauthenticated bytes are never left behind.
  bool Open(const Nonce& nonce, ByteView sealed, ByteSpan out);

 private:
  explicit ChaCha20Poly1305(gcry_cipher_handle* handle) : handle_(handle) {}
  bool Start(const Nonce& nonce);
  gcry_cipher_handle* handle_;
};

}  // namespace qerith::age
