/*
 * Seals a file's name into a header stanza and opens it again. SealName checks the name, pads it
 * and encrypts it; OpenName finds the stanza, decrypts it, strips the padding and checks the name
 * again. Both get their cipher from NameCipher, so the same file key leads to the same key on
 * either side.
 */
#include "age/name_stanza.h"

#include <algorithm>

#include "age/primitives.h"

namespace qerith::age {
namespace {

// Part of the key derivation: with another value, names sealed before would no longer open.
constexpr std::string_view kKeyInfo = "qerith/name";
constexpr std::size_t kPadding = 64;

// The callers use a zero nonce, so a file key may seal only one name; a second would repeat key
// and nonce.
Expected<ChaCha20Poly1305> NameCipher(const CryptoLibrary& library, const FileKey& fileKey) {
  Expected<Key256> key = HkdfSha256(library, fileKey.span(), {}, kKeyInfo);
  if (!key.ok()) return key.status();
  return ChaCha20Poly1305::Make(library, key.value());
}

}  // namespace

bool IsPlainFileName(Utf8View name) {
  if (name.empty() || name.size() > kMaxSealedName || name == u8"." || name == u8"..") return false;
  // Testing single bytes is enough, as every byte of a multi-byte UTF-8 character is 0x80 or more.
  return std::none_of(name.begin(), name.end(), [](char8_t c) { return c == 0 || c == '/' || c == '\\'; });
}

Expected<Stanza> SealName(const CryptoLibrary& library, const FileKey& fileKey, Utf8View name) {
  if (!IsPlainFileName(name)) return Status(Problem::InvalidName, "not a plain file name");
  Expected<ChaCha20Poly1305> aead = NameCipher(library, fileKey);
  if (!aead.ok()) return aead.status();
  // Padded so that the stanza tells little of the name's length.
  Bytes padded(name.begin(), name.end());
  // Rounds up to a multiple of 64: 10 bytes become 64, 64 stay 64, 65 become 128. A name holds no
  // zero byte, so OpenName can strip the padding without losing any of it.
  padded.resize((name.size() + kPadding - 1) / kPadding * kPadding, 0);
  Stanza stanza;
  stanza.arguments = {std::string(kNameStanzaType)};
  stanza.body.resize(padded.size() + ChaCha20Poly1305::kTagSize);
  Status sealed = aead->Seal(ChaCha20Poly1305::Nonce{}, padded, stanza.body);
  if (!sealed.ok()) return sealed;
  return stanza;
}

std::optional<Utf8> OpenName(const CryptoLibrary& library, const FileKey& fileKey, const Header& header) {
  const auto isName = [](const Stanza& stanza) { return stanza.Type() == kNameStanzaType; };
  const auto found = std::find_if(header.stanzas.begin(), header.stanzas.end(), isName);
  // One stanza without arguments is what this program writes; anything else is not trusted.
  if (found == header.stanzas.end() || found->arguments.size() != 1 ||
      found->body.size() < ChaCha20Poly1305::kTagSize ||
      std::count_if(header.stanzas.begin(), header.stanzas.end(), isName) != 1) {
    return std::nullopt;
  }
  Expected<ChaCha20Poly1305> aead = NameCipher(library, fileKey);
  if (!aead.ok()) return std::nullopt;
  // Cannot wrap, given the size check above. A body of just a tag leaves an empty name, which
  // IsPlainFileName refuses.
  Bytes padded(found->body.size() - ChaCha20Poly1305::kTagSize);
  if (!aead->Open(ChaCha20Poly1305::Nonce{}, found->body, padded)) return std::nullopt;
  while (!padded.empty() && padded.back() == 0) padded.pop_back();
  Utf8 name(padded.begin(), padded.end());
  // Authentic does not mean harmless: whoever made the file chose the name, so it must pass the
  // same test as when sealing.
  if (!IsPlainFileName(name)) return std::nullopt;
  return name;
}

}  // namespace qerith::age
