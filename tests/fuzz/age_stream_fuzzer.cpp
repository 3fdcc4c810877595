// The payload reader on any bytes: it never crashes, the one-thread reader and the run of chunks
// that the payload's size gives agree on the outcome, and a payload that reads is exactly the
// sealing of what it gave. Two kinds of input, by the first byte's lowest bit:
//   raw    a nonce of 16 bytes and a payload, under the test vectors' file key ("YELLOW
//          SUBMARINE"), so that the vectors' payloads are seeds
//   built  a plaintext's size (three bytes) and edits (four bytes each: flip a byte, cut,
//          append, repeat the tail), applied to the payload sealed here, which lets the fuzzer
//          reach chunks that authenticate without forging tags
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "age/payload_stream.h"
#include "age/unlock.h"

namespace {

using namespace qerith;

void Check(bool condition) {
  if (!condition) std::abort();
}

const age::CryptoLibrary& Library() {
  static const age::CryptoLibrary library;
  return library;
}

age::Key256 PayloadKey(age::ByteView nonceBytes) {
  static const std::string_view kFileKey = "YELLOW SUBMARINE";
  const age::FileKey fileKey(std::span<const std::uint8_t, 16>(age::BytesOf(kFileKey).data(), 16));
  age::PayloadNonce nonce{};
  std::copy_n(nonceBytes.begin(), std::min(nonceBytes.size(), nonce.size()), nonce.begin());
  return age::DerivePayloadKey(Library(), fileKey, nonce).value();
}

age::ChunkCipher Cipher(const age::Key256& key) { return age::ChunkCipher::Make(Library(), key).value(); }

Bytes Build(age::ByteView input, const age::Key256& key) {
  std::size_t size = 0;
  for (std::size_t n = 0; n < 3 && n < input.size(); ++n) size |= std::size_t{input[n]} << (8 * n);
  size %= 4 * age::kChunkSize + 1;
  Bytes plain(size);
  for (std::size_t n = 0; n < size; ++n) plain[n] = static_cast<std::uint8_t>(n * 31 + 7);
  Bytes sealed(age::SealedSize(size, true));
  Check(Cipher(key).SealChunks(0, plain, true, sealed).ok());
  // Edits stop at eight chunks' worth, as repeating the tail doubles the payload.
  for (std::size_t at = 3; at + 4 <= input.size() && sealed.size() <= 8 * age::kSealedChunkSize; at += 4) {
    const std::size_t where =
        sealed.empty() ? 0 : (std::size_t{input[at + 1]} << 8 | input[at + 2]) * sealed.size() >> 16;
    switch (input[at] % 4) {
      case 0:
        if (!sealed.empty()) sealed[where] ^= static_cast<std::uint8_t>(input[at + 3] | 1);
        break;
      case 1:
        sealed.resize(where);
        break;
      case 2:
        sealed.insert(sealed.end(), input[at + 3] + 1u, input[at + 3]);
        break;
      default:
        sealed.insert(sealed.end(), sealed.begin() + static_cast<std::ptrdiff_t>(where), sealed.end());
        break;
    }
  }
  return sealed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const age::ByteView input(data + 1, size - 1);
  const bool built = data[0] & 1;
  const age::Key256 key = PayloadKey(built ? age::ByteView() : input.first(std::min<std::size_t>(16, input.size())));
  const Bytes payload =
      built ? Build(input, key) : Bytes(input.begin() + std::min<std::ptrdiff_t>(16, input.size()), input.end());

  // One thread, in pieces whose size the first byte picks.
  age::PayloadOpener opener(Cipher(key));
  Bytes plain;
  const std::size_t piece = 1 + data[0] * 613u;
  age::Status serial;
  for (std::size_t at = 0; at < payload.size() && serial.ok(); at += piece) {
    serial = opener.Push(age::ByteView(payload).subspan(at, std::min(piece, payload.size() - at)), plain);
  }
  if (serial.ok()) serial = opener.Finish(plain);

  // All chunks at once, as the payload's size lays them out.
  age::Expected<age::PayloadLayout> layout = age::PayloadLayout::OfSealedSize(payload.size());
  age::Status whole = layout.status();
  Bytes opened;
  if (layout.ok()) {
    opened.resize(age::OpenedSize(payload.size()));
    whole = Cipher(key).OpenChunks(0, payload, true, opened);
  }
  Check(serial.problem() == whole.problem());
  Check(serial.ok() || serial.problem() == age::Problem::DamagedPayload ||
        serial.problem() == age::Problem::TruncatedPayload);
  if (!serial.ok()) return 0;
  Check(plain == opened);
  Bytes resealed(age::SealedSize(plain.size(), true));
  Check(Cipher(key).SealChunks(0, plain, true, resealed).ok());
  Check(resealed == payload);
  return 0;
}
