// Reading an age file's start from any bytes, binary or armored, never crashes and costs time
// linear in the input; whatever header reads comes back byte for byte from its parts (the
// reader takes only canonical headers), and reading it in pieces of one byte gives the same as
// reading it at once. Headers that parse are opened with the test vectors' identity and
// passphrase (scrypt bounded to work factor 10, so that no input is slow), and the payload read
// to its end.
#include <cstdint>
#include <cstdlib>

#include "age/age_reader.h"
#include "age/x25519_keys.h"

namespace {

using namespace qerith;

void Check(bool condition) {
  if (!condition) std::abort();
}

const age::CryptoLibrary& Library() {
  static const age::CryptoLibrary library;
  return library;
}

const age::X25519Identity& Identity() {
  static const age::X25519Identity identity =
      age::X25519Identity::Parse(Library(),
                                 "AGE-SECRET-KEY-1EGTZVFFV20835NWYV6270LXYVK2VKNX2MMDKWYKLMGR48UAWX40Q2P2LM0")
          .value();
  return identity;
}

// The binary header read at once and byte by byte: the same outcome, and a header that reads
// is its own encoding.
void ReadBinaryHeader(age::ByteView bytes) {
  age::HeaderReader whole;
  std::size_t taken = 0;
  const age::Status status = whole.Take(bytes, taken);
  age::HeaderReader bytewise;
  age::Status stepped;
  std::size_t total = 0;
  for (std::size_t n = 0; n < bytes.size() && stepped.ok() && !bytewise.Complete(); ++n) {
    std::size_t one = 0;
    stepped = bytewise.Take(bytes.subspan(n, 1), one);
    total += one;
  }
  Check(status.problem() == stepped.problem());
  Check(whole.Complete() == bytewise.Complete());
  if (!whole.Complete()) return;
  Check(taken == total && taken == whole.Length());
  const age::Header& header = whole.header();
  Check(age::EncodeHeaderWithoutMac(header.stanzas) == header.macInput);
  const std::string start = header.macInput + age::EncodeMacLine(header.mac);
  Check(start.size() + whole.nonce().size() == taken);
  Check(age::TextOf(bytes.first(start.size())) == start);
}

void ReadFile(age::ByteView bytes) {
  age::AgeReader reader;
  Bytes plain;
  // In two pieces, so that the header and the payload meet a seam.
  const std::size_t seam = bytes.empty() ? 0 : bytes[0] % (bytes.size() + 1);
  age::Status status = reader.Push(bytes.first(seam), plain);
  if (status.ok() && reader.HeaderComplete()) {
    Check(age::EncodeHeaderWithoutMac(reader.header().stanzas) == reader.header().macInput);
  }
  const age::Keys keys{{&Identity(), 1}, std::string_view("password"), 10};
  if (status.ok() && reader.HeaderComplete()) status = reader.Unlock(Library(), keys);
  if (status.ok()) status = reader.Push(bytes.subspan(seam), plain);
  if (status.ok()) status = reader.EndInput();
  if (status.ok() && !reader.Unlocked()) status = reader.Unlock(Library(), keys);
  if (status.ok()) status = reader.Finish(plain);
  Check(status.ok() || status.problem() != age::Problem::LibraryFailure);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const age::ByteView bytes(data, size);
  // Byte by byte only while cheap: a header of thousands of lines reads the same in any pieces.
  if (size <= 4096) ReadBinaryHeader(bytes);
  ReadFile(bytes);
  return 0;
}
