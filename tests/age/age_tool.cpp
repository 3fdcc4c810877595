// A small program around the age library for the tests against the real age program
// (interop_test.py). Not shipped. Passphrases, names and keys come from files, so that no
// terminal or code page stands between the test and the bytes.
//
//   age_tool keygen IDENTITY_OUT RECIPIENT_OUT
//   age_tool protect IDENTITY_FILE OUT PASSPHRASE_FILE [WORK_FACTOR]
//   age_tool encrypt [-r RECIPIENT]... [-R RECIPIENTS_FILE]... [-p PASSPHRASE_FILE [-w WORK_FACTOR]]
//                    [-n NAME_FILE] [--serial] IN OUT
//   age_tool decrypt [-i IDENTITY_FILE [-P PASSPHRASE_FILE]]... [-p PASSPHRASE_FILE] [--name-out FILE]
//                    [--serial] IN OUT
//
// Encryption and decryption stream the files in pieces of 512 KiB; without --serial, each
// piece's chunks are shared between two threads (binary files), as the program's converter
// would. The output is written to OUT.part and renamed to OUT only once the whole payload has
// authenticated. Exit status 0 on success, 1 with "<problem>: <detail>" on the error stream.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "age/age_reader.h"
#include "age/age_writer.h"
#include "age/key_files.h"

namespace {

using namespace qerith;
using namespace qerith::age;

constexpr std::size_t kPiece = 512 << 10;  // eight chunks
constexpr std::size_t kChunksPerPiece = kPiece / kChunkSize;

struct Failed {
  Status status;
};

void Check(const Status& status) {
  if (!status.ok()) throw Failed{status};
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failed{Status(Problem::InvalidKey, "cannot read " + path)};
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A passphrase file's first line.
std::string ReadPassphrase(const std::string& path) {
  std::string text = ReadText(path);
  return text.substr(0, text.find_first_of("\r\n"));
}

void WriteText(const std::string& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out.flush()) throw Failed{Status(Problem::LibraryFailure, "cannot write " + path)};
}

std::size_t ReadPiece(std::ifstream& in, Bytes& piece, std::size_t size) {
  piece.resize(size);
  in.read(reinterpret_cast<char*>(piece.data()), static_cast<std::streamsize>(size));
  piece.resize(static_cast<std::size_t>(in.gcount()));
  return piece.size();
}

void Write(std::ofstream& out, ByteView bytes) {
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Runs `work(first, count, cipher)` over the chunks of one piece: the first half on this thread,
// the second on a helper.
template <class Work>
void SharePiece(std::size_t chunks, std::vector<ChunkCipher>& ciphers, Work work) {
  const std::size_t half = chunks / 2;
  Status helped;
  std::thread helper;
  if (half > 0) helper = std::thread([&] { helped = work(chunks - half, half, ciphers[1]); });
  Status here = work(0, chunks - half, ciphers[0]);
  if (helper.joinable()) helper.join();
  Check(here);
  Check(helped);
}

// OUT.part, renamed to OUT once complete.
class Output {
 public:
  explicit Output(std::string path) : path_(std::move(path)), part_(path_ + ".part") {
    stream_.open(part_, std::ios::binary | std::ios::trunc);
    if (!stream_) throw Failed{Status(Problem::LibraryFailure, "cannot write " + part_)};
  }
  ~Output() {
    if (placed_) return;
    // Closed first: Windows deletes no file that is open. A failure here leaves a ".part" file
    // behind, which is no reason to end the program without its report.
    stream_.close();
    std::error_code ignored;
    std::filesystem::remove(part_, ignored);
  }
  std::ofstream& stream() { return stream_; }
  void Place() {
    stream_.close();
    if (!stream_) throw Failed{Status(Problem::LibraryFailure, "cannot write " + part_)};
    std::filesystem::rename(part_, path_);
    placed_ = true;
  }

 private:
  std::string path_;
  std::string part_;
  std::ofstream stream_;
  bool placed_ = false;
};

void Encrypt(AgeWriter& writer, const CryptoLibrary& library, const std::string& in, const std::string& out,
             bool serial) {
  std::ifstream input(in, std::ios::binary);
  if (!input) throw Failed{Status(Problem::LibraryFailure, "cannot read " + in)};
  Output output(out);
  Write(output.stream(), BytesOf(writer.Start()));
  std::vector<ChunkCipher> ciphers;
  for (int n = 0; n < 2; ++n) ciphers.push_back(writer.NewChunkCipher(library).value());
  // A piece is sealed once the next shows whether it is the last.
  Bytes piece, next, sealed;
  ReadPiece(input, piece, kPiece);
  std::uint64_t chunk = 0;
  while (true) {
    const bool last = piece.size() < kPiece || ReadPiece(input, next, kPiece) == 0;
    sealed.clear();
    if (serial) {
      Check(writer.Push(piece, sealed));
      if (last) Check(writer.Finish(sealed));
    } else {
      sealed.resize(SealedSize(piece.size(), last));
      const std::size_t chunks = ChunkCount(piece.size(), last);
      SharePiece(chunks, ciphers, [&](std::size_t first, std::size_t count, ChunkCipher& cipher) {
        const std::size_t from = first * kChunkSize;
        const std::size_t size = std::min(count * kChunkSize, piece.size() - from);
        const bool holdsFinal = last && first + count == chunks;
        return cipher.SealChunks(chunk + first, ByteView(piece).subspan(from, size), holdsFinal,
                                 ByteSpan(sealed).subspan(first * kSealedChunkSize, SealedSize(size, holdsFinal)));
      });
      chunk += chunks;
    }
    Write(output.stream(), sealed);
    if (last) break;
    piece.swap(next);
  }
  output.Place();
}

// Opens a binary file's payload, whose size the file's size gives, piece by piece on two threads.
void DecryptInRuns(AgeReader& reader, const CryptoLibrary& library, const std::string& in, std::ofstream& out) {
  const std::uint64_t payload = std::filesystem::file_size(in) - reader.PayloadOffset();
  Expected<PayloadLayout> layout = PayloadLayout::OfSealedSize(payload);
  Check(layout.status());
  std::vector<ChunkCipher> ciphers;
  for (int n = 0; n < 2; ++n) ciphers.push_back(reader.NewChunkCipher(library).value());
  std::ifstream input(in, std::ios::binary);
  input.seekg(static_cast<std::streamoff>(reader.PayloadOffset()));
  Bytes sealed, plain;
  for (std::uint64_t first = 0; first < layout->chunks; first += kChunksPerPiece) {
    ReadPiece(input, sealed, kChunksPerPiece * kSealedChunkSize);
    const auto chunks = static_cast<std::size_t>(std::min<std::uint64_t>(kChunksPerPiece, layout->chunks - first));
    const bool last = first + chunks == layout->chunks;
    plain.resize(OpenedSize(sealed.size()));
    SharePiece(chunks, ciphers, [&](std::size_t from, std::size_t count, ChunkCipher& cipher) {
      const std::size_t at = from * kSealedChunkSize;
      const std::size_t size = std::min(count * kSealedChunkSize, sealed.size() - at);
      return cipher.OpenChunks(first + from, ByteView(sealed).subspan(at, size), last && from + count == chunks,
                               ByteSpan(plain).subspan(from * kChunkSize, OpenedSize(size)));
    });
    Write(out, plain);
  }
}

void Decrypt(const CryptoLibrary& library, const Keys& keys, const std::string& in, const std::string& out,
             const std::string& nameOut, bool serial) {
  std::ifstream input(in, std::ios::binary);
  if (!input) throw Failed{Status(Problem::LibraryFailure, "cannot read " + in)};
  AgeReader reader;
  Output output(out);
  Bytes piece, plain;
  // The header first; the rest of the piece that completes it is kept by the reader.
  while (!reader.HeaderComplete() && ReadPiece(input, piece, 4096) > 0) Check(reader.Push(piece, plain));
  if (!reader.HeaderComplete()) Check(reader.EndInput());
  Check(reader.Unlock(library, keys));
  if (!serial && !reader.Armored()) {
    DecryptInRuns(reader, library, in, output.stream());
  } else {
    while (ReadPiece(input, piece, kPiece) > 0) {
      plain.clear();
      Check(reader.Push(piece, plain));
      Write(output.stream(), plain);
    }
    Check(reader.EndInput());
    plain.clear();
    Check(reader.Finish(plain));
    Write(output.stream(), plain);
  }
  output.Place();
  if (!nameOut.empty()) {
    const std::optional<Utf8>& name = reader.SealedName();
    WriteText(nameOut, name ? std::string(name->begin(), name->end()) : std::string());
  }
}

int Run(const std::vector<std::string>& args) {
  const CryptoLibrary library;
  Check(library.Readiness());
  if (args.size() == 3 && args[0] == "keygen") {
    const X25519Identity identity = X25519Identity::Generate(library);
    WriteText(args[1], IdentityFileText(identity).view());
    WriteText(args[2], RecipientFileText(identity.Recipient()));
    return 0;
  }
  if ((args.size() == 4 || args.size() == 5) && args[0] == "protect") {
    Expected<std::vector<X25519Identity>> identities = ParseIdentityFile(library, ReadText(args[1]));
    Check(identities.status());
    const int workFactor = args.size() == 5 ? std::stoi(args[4]) : kDefaultWorkFactor;
    Expected<std::string> sealed = SealIdentityFile(library, identities->front(), ReadPassphrase(args[3]), workFactor);
    Check(sealed.status());
    WriteText(args[2], *sealed);
    return 0;
  }
  if (args.empty() || (args[0] != "encrypt" && args[0] != "decrypt")) {
    std::cerr << "usage: see the head of age_tool.cpp\n";
    return 2;
  }
  std::vector<X25519Recipient> recipients;
  std::vector<X25519Identity> identities;
  std::optional<std::string> passphrase;
  std::optional<Utf8> name;
  std::string nameOut;
  int workFactor = kDefaultWorkFactor;
  bool serial = false;
  std::vector<std::string> files;
  for (std::size_t n = 1; n < args.size(); ++n) {
    const std::string& arg = args[n];
    const auto value = [&] { return n + 1 < args.size() ? args[++n] : std::string(); };
    if (arg == "-r") {
      Expected<X25519Recipient> recipient = X25519Recipient::Parse(value());
      Check(recipient.status());
      recipients.push_back(*recipient);
    } else if (arg == "-R") {
      Expected<std::vector<X25519Recipient>> more = ParseRecipientsFile(ReadText(value()));
      Check(more.status());
      recipients.insert(recipients.end(), more->begin(), more->end());
    } else if (arg == "-i") {
      const std::string file = ReadText(value());
      std::optional<std::string> filePassphrase;
      if (n + 2 < args.size() && args[n + 1] == "-P") {
        ++n;
        filePassphrase = ReadPassphrase(value());
      }
      Expected<std::vector<X25519Identity>> more = ReadIdentityFile(
          library, BytesOf(file), filePassphrase ? std::optional<std::string_view>(*filePassphrase) : std::nullopt);
      Check(more.status());
      identities.insert(identities.end(), more->begin(), more->end());
    } else if (arg == "-p") {
      passphrase = ReadPassphrase(value());
    } else if (arg == "-w") {
      workFactor = std::stoi(value());
    } else if (arg == "-n") {
      const std::string text = ReadText(value());
      name = Utf8(text.begin(), text.end());
    } else if (arg == "--name-out") {
      nameOut = value();
    } else if (arg == "--serial") {
      serial = true;
    } else {
      files.push_back(arg);
    }
  }
  if (files.size() != 2) {
    std::cerr << "usage: see the head of age_tool.cpp\n";
    return 2;
  }
  if (args[0] == "decrypt") {
    const Keys keys{identities, passphrase ? std::optional<std::string_view>(*passphrase) : std::nullopt};
    Decrypt(library, keys, files[0], files[1], nameOut, serial);
    return 0;
  }
  Expected<AgeWriter> writer = passphrase ? AgeWriter::ForPassphrase(library, *passphrase, workFactor)
                                          : AgeWriter::ForRecipients(library, recipients, name);
  Check(writer.status());
  Encrypt(*writer, library, files[0], files[1], serial);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const Failed& failed) {
    std::cerr << failed.status.Describe() << "\n";
    return 1;
  }
}
