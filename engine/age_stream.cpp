#include "engine/age_stream.h"

#include <algorithm>
#include <vector>

#include "age/age_reader.h"
#include "age/age_writer.h"
#include "common/path_parts.h"
#include "common/system_texts.h"
#include "engine/pieces_ahead.h"
#include "engine/wrappings_ahead.h"
#include "platform/system_error.h"
#include "text/wipe.h"

namespace qerith {
namespace {

// Read at a time: a multiple of the format's chunk, large enough that a call costs little. The
// first read takes one chunk's worth, so that a small file, the most common kind in a folder,
// does not make (and clear) a large buffer; a file that fills it goes on in large pieces.
constexpr std::size_t kAgeFirstPieceSize = std::size_t{64} << 10;
constexpr std::size_t kAgePieceSize = std::size_t{1} << 20;

StreamOutcome Rejected(const age::Status& status, std::uint64_t bytes) {
  StreamOutcome outcome(StreamResult::Rejected, bytes);
  outcome.rejectedBecause = ProblemOfAge(status.problem());
  return outcome;
}

StreamOutcome WriteFailed(std::uint64_t bytes, platform::SystemError error) {
  return {StreamResult::WriteFailed, bytes, error};
}

// Reads the input piece by piece through `step` (one piece in, what to write out), writing what
// it gives, up to the input's end, or until `handOver` says that the rest goes another way after
// a whole piece (`handedOver` is then set).
template <typename Step, typename HandOver>
StreamOutcome PumpPieces(const AgeStreamFiles& files, WrittenBehind::Output& written, Step step, HandOver handOver,
                         bool& handedOver) {
  std::vector<std::uint8_t> piece(kAgeFirstPieceSize);
  std::uint64_t read = 0;
  Bytes out;
  for (;;) {
    if (files.stop.load(std::memory_order_relaxed)) return {StreamResult::Stopped, read};
    auto got = files.input.Read(piece.data(), piece.size());
    if (!got) return {StreamResult::ReadFailed, read, platform::LastSystemError()};
    if (*got == 0) return {StreamResult::Done, read};
    read += *got;
    out.clear();
    age::Status status = step(age::ByteView(piece.data(), *got), out);
    if (!status.ok()) return Rejected(status, read);
    platform::SystemError error;
    if (!written.Append(out, error)) return WriteFailed(read, error);
    if (files.pieces) files.pieces(*got);
    if (*got == piece.size() && handOver()) {
      handedOver = true;
      return {StreamResult::Done, read};
    }
    if (*got == piece.size() && piece.size() < kAgePieceSize) piece.resize(kAgePieceSize);
  }
}

// Sealed or opened, a piece is whole chunks but for the input's last: 1 MiB of plaintext, its
// sealed size of ciphertext; the first piece is one chunk, for the small files.
constexpr std::size_t kChunksPerPiece = kAgePieceSize / age::kChunkSize;
constexpr std::size_t kSealedPieceSize = kChunksPerPiece * age::kSealedChunkSize;

// Seals the input piece by piece, from the piece read straight into the sealed bytes.
StreamOutcome SealPieces(age::AgeWriter& writer, const AgeStreamFiles& files, WrittenBehind::Output& written) {
  PiecesAhead pieces(files.input, 0, kAgeFirstPieceSize, kAgePieceSize);
  Bytes sealed;
  std::uint64_t chunk = 0;
  for (;;) {
    if (files.stop.load(std::memory_order_relaxed)) return {StreamResult::Stopped, pieces.end()};
    bool final = false;
    const auto plain = pieces.Next(final);
    if (!plain) return {StreamResult::ReadFailed, pieces.end(), pieces.error()};
    sealed.resize(age::SealedSize(plain->size(), final));
    age::Status status = writer.SealChunks(chunk, *plain, final, sealed);
    if (!status.ok()) return Rejected(status, pieces.end());
    chunk += age::ChunkCount(plain->size(), final);
    platform::SystemError error;
    if (!written.Append(sealed, error)) return WriteFailed(pieces.end(), error);
    if (files.pieces && !plain->empty()) files.pieces(plain->size());
    if (final)
      return written.Finish(error) ? StreamOutcome(StreamResult::Done, pieces.end()) : WriteFailed(pieces.end(), error);
  }
}

// Opens a binary file's payload piece by piece, from `offset` on, straight into the plaintext.
// `before`: the bytes of the file read (and counted) already.
StreamOutcome OpenPieces(age::ChunkCipher& cipher, std::uint64_t offset, std::uint64_t before,
                         const AgeStreamFiles& files, WrittenBehind::Output& written) {
  PiecesAhead pieces(files.input, offset, age::kSealedChunkSize, kSealedPieceSize);
  Bytes plain;
  struct Wiped {
    Bytes& bytes;
    ~Wiped() { WipeBytes(bytes.data(), bytes.size()); }
  } wiped{plain};
  plain.reserve(kChunksPerPiece * age::kChunkSize);  // grown, it would leave plaintext behind
  std::uint64_t chunk = 0;
  for (;;) {
    const std::uint64_t read = std::max(before, pieces.end());
    if (files.stop.load(std::memory_order_relaxed)) return {StreamResult::Stopped, read};
    bool final = false;
    const auto sealed = pieces.Next(final);
    if (!sealed) return {StreamResult::ReadFailed, read, pieces.error()};
    if (chunk == 0 && sealed->empty())
      return Rejected({age::Problem::TruncatedPayload, "the payload has no chunk"}, read);
    plain.resize(age::OpenedSize(sealed->size()));
    age::Status status = cipher.OpenChunks(chunk, *sealed, final, plain);
    const std::uint64_t now = std::max(before, pieces.end());
    if (!status.ok()) return Rejected(status, now);
    chunk += sealed->size() / age::kSealedChunkSize;
    platform::SystemError error;
    if (!written.Append(plain, error)) return WriteFailed(now, error);
    if (files.pieces && now > read) files.pieces(now - read);
    if (final) return written.Finish(error) ? StreamOutcome(StreamResult::Done, now) : WriteFailed(now, error);
  }
}

age::Status OpenHeader(const AgeJobSettings& settings, age::AgeReader& reader) {
  if (settings.keys == nullptr) return {age::Problem::PassphraseRequired, "no keys for age files"};
  age::Keys keys;
  if (reader.NeedsPassphrase()) {
    std::string_view passphrase;
    age::Status status = settings.keys->Passphrase(passphrase);
    if (!status.ok()) return status;
    keys.passphrase = passphrase;
  } else {
    age::Status status = settings.keys->Identities(keys.identities);
    if (!status.ok()) return status;
  }
  return reader.Unlock(*settings.library, keys);
}

}  // namespace

FileProblem ProblemOfAge(age::Problem problem) {
  switch (problem) {
    case age::Problem::NoMatchingIdentity:
      return FileProblem::AgeWrongKey;
    case age::Problem::WrongPassphrase:
      return FileProblem::WrongPassword;
    case age::Problem::UnknownVersion:
      return FileProblem::AgeUnknownVersion;
    case age::Problem::TruncatedHeader:
    case age::Problem::TruncatedPayload:
      return FileProblem::AgeTruncated;
    case age::Problem::NotAgeFile:
    case age::Problem::DamagedArmor:
    case age::Problem::DamagedHeader:
    case age::Problem::HeaderMacMismatch:
    case age::Problem::DamagedPayload:
    case age::Problem::WorkFactorTooHigh:
      return FileProblem::AgeDamaged;
    case age::Problem::PassphraseRequired:
    case age::Problem::InvalidKey:
    case age::Problem::UnsupportedKey:
    case age::Problem::LibraryFailure:
      return FileProblem::AgeKeyUnavailable;
    case age::Problem::InvalidName:
      return FileProblem::UnusableName;
    case age::Problem::None:
      break;
  }
  return FileProblem::None;
}

StreamOutcome SealToAge(const AgeJobSettings& settings, std::optional<Utf8View> name, const AgeStreamFiles& files) {
  auto writer = settings.passphrase != nullptr
                    ? age::AgeWriter::ForPassphrase(*settings.library, *settings.passphrase)
                    : age::AgeWriter::ForRecipients(*settings.library, settings.recipients, name,
                                                    settings.wrappings != nullptr ? settings.wrappings->Take()
                                                                                  : std::vector<age::X25519Wrapping>());
  if (!writer.ok()) return Rejected(writer.status(), 0);
  WrittenBehind::Output written(files.behind, files.output);
  platform::SystemError error;
  if (!written.Append(age::BytesOf(writer->Start()), error)) return WriteFailed(0, error);
  return SealPieces(*writer, files, written);
}

StreamOutcome OpenAge(const AgeJobSettings& settings, const AgeStreamFiles& files, std::optional<Utf8>& sealedName) {
  age::AgeReader reader;
  WrittenBehind::Output written(files.behind, files.output);
  // The reader takes the header and, for an armored file or a small one, everything. A larger
  // binary file's payload is opened in whole pieces from where it begins, handed over with the
  // piece that unlocked the header: the reader has opened nothing of it then.
  bool unlockedNow = false;
  bool handedOver = false;
  const StreamOutcome pumped = PumpPieces(
      files, written,
      [&](age::ByteView in, Bytes& out) {
        age::Status status = reader.Push(in, out);
        unlockedNow = status.ok() && reader.HeaderComplete() && !reader.Unlocked();
        if (unlockedNow) status = OpenHeader(settings, reader);
        return status;
      },
      [&] { return unlockedNow && !reader.Armored(); }, handedOver);
  if (pumped.result != StreamResult::Done) return pumped;
  const std::uint64_t read = pumped.bytes;
  if (handedOver) {
    age::Expected<age::ChunkCipher> cipher = reader.NewChunkCipher(*settings.library);
    if (!cipher.ok()) return Rejected(cipher.status(), read);
    StreamOutcome opened = OpenPieces(*cipher, reader.PayloadOffset(), read, files, written);
    if (opened.result == StreamResult::Done) sealedName = reader.SealedName();
    return opened;
  }
  age::Status status = reader.EndInput();
  // An armored header may complete only at the end of the input.
  if (status.ok() && !reader.Unlocked()) status = OpenHeader(settings, reader);
  Bytes plain;
  if (status.ok()) status = reader.Finish(plain);
  if (!status.ok()) return Rejected(status, read);
  platform::SystemError error;
  if (!written.Append(plain, error) || !written.Finish(error)) return WriteFailed(read, error);
  sealedName = reader.SealedName();
  return {StreamResult::Done, read};
}

bool IsAgeFileName(const Text& path) { return ExtensionOfPath(path) == texts::kAgeExtension; }

Text NumberedAgeName(const Text& name, int n) {
  const Text suffix = " (" + std::to_string(n) + ")";
  const Text extension(texts::kAgeExtension);
  if (name.size() < extension.size() ||
      name.compare(name.size() - extension.size(), extension.size(), extension) != 0) {
    return name + suffix;
  }
  return name.substr(0, name.size() - extension.size()) + suffix + extension;
}

Text NameWithoutAgeExtension(const Text& path) {
  const Text name = FileNameOfPath(path);
  const std::size_t extension = texts::kAgeExtension.size();
  if (!IsAgeFileName(name) || name.size() <= extension) return Text();
  return name.substr(0, name.size() - extension);
}

}  // namespace qerith
