#pragma once
// What the tests of the age format share: the library, hex, SHA-256, files read whole, and
// reading an age file through AgeReader in pieces.
#include <gcrypt.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "age/age_reader.h"
#include "age/crypto_library.h"
#include "text/text.h"

namespace qerith::test {

inline const age::CryptoLibrary& Library() {
  static const age::CryptoLibrary library;
  return library;
}

inline std::string Hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

inline Bytes FromHex(std::string_view hex) {
  Bytes bytes;
  for (std::size_t n = 0; n + 1 < hex.size(); n += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(n, 2)), nullptr, 16)));
  }
  return bytes;
}

inline std::string Sha256Hex(std::span<const std::uint8_t> bytes) {
  std::uint8_t digest[32];
  gcry_md_hash_buffer(GCRY_MD_SHA256, digest, bytes.data(), bytes.size());
  return Hex(digest);
}

inline Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What reading an age file gave: the plaintext released on the way, the outcome, the name.
struct ReadOutcome {
  Bytes plain;
  age::Status status;
  std::optional<Utf8> sealedName;
  bool headerComplete = false;
};

// Reads `file` through AgeReader in pieces of `piece` bytes, unlocking with `keys` once the
// header is complete.
inline ReadOutcome ReadAge(std::span<const std::uint8_t> file, const age::Keys& keys, std::size_t piece = 4096,
                           age::AgeReader::Form form = age::AgeReader::Form::Detect) {
  ReadOutcome outcome;
  age::AgeReader reader(form);
  std::size_t at = 0;
  auto unlockOnce = [&] {
    if (reader.HeaderComplete() && !reader.Unlocked()) outcome.status = reader.Unlock(Library(), keys);
  };
  while (at < file.size() && outcome.status.ok()) {
    const std::size_t size = std::min(piece, file.size() - at);
    outcome.status = reader.Push(file.subspan(at, size), outcome.plain);
    at += size;
    if (outcome.status.ok()) unlockOnce();
  }
  if (outcome.status.ok()) outcome.status = reader.EndInput();
  if (outcome.status.ok()) unlockOnce();
  if (outcome.status.ok()) outcome.status = reader.Finish(outcome.plain);
  outcome.headerComplete = reader.HeaderComplete();
  if (reader.Unlocked()) outcome.sealedName = reader.SealedName();
  return outcome;
}

}  // namespace qerith::test
