#include "engine/age_stream.h"

#include <array>
#include <vector>

#include "age/age_reader.h"
#include "age/age_writer.h"
#include "common/path_parts.h"
#include "common/system_texts.h"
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
// it gives, up to the input's end.
template <typename Step>
StreamOutcome PumpPieces(const AgeStreamFiles& files, WrittenBehind::Output& written, Step step) {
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
    if (*got == piece.size() && piece.size() < kAgePieceSize) piece.resize(kAgePieceSize);
  }
}

// Seals the input piece by piece, straight from the piece read into the sealed bytes. Whether a
// full piece holds the final chunk shows only with the next read, so one piece is read ahead.
class PieceSealer {
 public:
  PieceSealer(age::ChunkCipher cipher, const AgeStreamFiles& files) : cipher_(std::move(cipher)), files_(files) {}
  ~PieceSealer() {
    for (std::vector<std::uint8_t>& plain : plain_) WipeBytes(plain.data(), plain.size());
  }
  PieceSealer(const PieceSealer&) = delete;
  PieceSealer& operator=(const PieceSealer&) = delete;

  StreamOutcome Run(WrittenBehind::Output& written) {
    plain_[0].resize(kAgeFirstPieceSize);
    std::optional<std::size_t> got = ReadPiece(plain_[0]);
    for (std::size_t current = 0;; current ^= 1) {
      if (!got) return {StreamResult::ReadFailed, read_, readError_};
      if (files_.stop.load(std::memory_order_relaxed)) return {StreamResult::Stopped, read_};
      std::optional<std::size_t> next = 0;
      if (*got == plain_[current].size()) {
        plain_[current ^ 1].resize(kAgePieceSize);
        next = ReadPiece(plain_[current ^ 1]);
        if (!next) return {StreamResult::ReadFailed, read_, readError_};
      }
      const bool final = *next == 0;
      sealed_.resize(age::SealedSize(*got, final));
      age::Status status = cipher_.SealChunks(chunk_, age::ByteView(plain_[current].data(), *got), final, sealed_);
      if (!status.ok()) return Rejected(status, read_);
      chunk_ += age::ChunkCount(*got, final);
      read_ += *got;
      platform::SystemError error;
      if (!written.Append(sealed_, error)) return WriteFailed(read_, error);
      if (files_.pieces && *got != 0) files_.pieces(*got);
      if (final) {
        if (!written.Finish(error)) return WriteFailed(read_, error);
        return {StreamResult::Done, read_};
      }
      got = next;
    }
  }

 private:
  // Fills `piece` from the input; fewer bytes than its size only at the input's end.
  std::optional<std::size_t> ReadPiece(std::vector<std::uint8_t>& piece) {
    std::size_t filled = 0;
    while (filled < piece.size()) {
      std::optional<std::size_t> got = files_.input.Read(piece.data() + filled, piece.size() - filled);
      if (!got) {
        readError_ = platform::LastSystemError();
        return std::nullopt;
      }
      if (*got == 0) break;
      filled += *got;
    }
    return filled;
  }

  age::ChunkCipher cipher_;
  const AgeStreamFiles& files_;
  std::array<std::vector<std::uint8_t>, 2> plain_;  // the piece being sealed and the next
  Bytes sealed_;
  std::uint64_t chunk_ = 0;  // the index of the piece's first chunk
  std::uint64_t read_ = 0;
  platform::SystemError readError_;
};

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
  age::Expected<age::ChunkCipher> cipher = writer->NewChunkCipher(*settings.library);
  if (!cipher.ok()) return Rejected(cipher.status(), 0);
  PieceSealer sealer(std::move(cipher).value(), files);
  return sealer.Run(written);
}

StreamOutcome OpenAge(const AgeJobSettings& settings, const AgeStreamFiles& files, std::optional<Utf8>& sealedName) {
  age::AgeReader reader;
  WrittenBehind::Output written(files.behind, files.output);
  const StreamOutcome pumped = PumpPieces(files, written, [&](age::ByteView in, Bytes& out) {
    age::Status status = reader.Push(in, out);
    if (status.ok() && reader.HeaderComplete() && !reader.Unlocked()) status = OpenHeader(settings, reader);
    return status;
  });
  if (pumped.result != StreamResult::Done) return pumped;
  const std::uint64_t read = pumped.bytes;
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
