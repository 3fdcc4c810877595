/*
 * Writes and parses the text files that hold identities and recipients. Both parsers run on
 * ForEachKeyLine, which picks out the key lines, and stop at the first bad one with its line
 * number. SealIdentityFile passes the text of IdentityFileText through an AgeWriter and armors the
 * result; ReadIdentityFile tells the two kinds of file apart, opens a protected one with an
 * AgeReader, and gives the text to the same parser as a plain one.
 */
#include "age/key_files.h"

#include "age/age_reader.h"
#include "age/age_writer.h"

namespace qerith::age {
namespace {

// Calls `take(line, number)` for every line that is neither empty nor a comment, until it
// returns a failure.
template <class Take>
Status ForEachKeyLine(std::string_view text, Take&& take) {
  std::size_t number = 0;
  while (!text.empty()) {
    ++number;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line needs no line feed, and a line feed at the very end does not make another
    // line.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Must come before the test for an empty line, or an empty line ending in CR LF would be taken
    // for a key.
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line.starts_with('#')) continue;
    Status status = take(line, number);
    if (!status.ok()) return status;
  }
  return Status();
}

// Keeps the kind of problem and changes only the text, so callers can still tell InvalidKey from
// UnsupportedKey.
Status OnLine(const Status& status, std::size_t number) {
  return Status(status.problem(), "line " + std::to_string(number) + ": " + status.detail());
}

}  // namespace

SecretText IdentityFileText(const X25519Identity& identity) {
  const std::string recipient = identity.Recipient().Encode();
  const SecretText encoded = identity.Encode();
  // The label takes 14 characters and the line feeds 2, so the 32 added to the two encodings are
  // enough.
  SecretText text(recipient.size() + encoded.text().size() + 32);
  text.Append("# public key: ");
  text.Append(recipient);
  text.Append('\n');
  text.Append(encoded.view());
  text.Append('\n');
  return text;
}

Expected<std::vector<X25519Identity>> ParseIdentityFile(const CryptoLibrary& library, std::string_view text) {
  std::vector<X25519Identity> identities;
  Status status = ForEachKeyLine(text, [&](std::string_view line, std::size_t number) {
    Expected<X25519Identity> identity = X25519Identity::Parse(library, line);
    // One bad line fails the whole file; the identities parsed before it are not returned.
    if (!identity.ok()) return OnLine(identity.status(), number);
    identities.push_back(std::move(identity.value()));
    return Status();
  });
  if (!status.ok()) return status;
  if (identities.empty()) return Status(Problem::InvalidKey, "the identity file holds no identity");
  return identities;
}

Expected<std::string> SealIdentityFile(const CryptoLibrary& library, const X25519Identity& identity,
                                       std::string_view passphrase, int workFactor) {
  Expected<AgeWriter> writer = AgeWriter::ForPassphrase(library, passphrase, workFactor);
  if (!writer.ok()) return writer.status();
  const SecretText text = IdentityFileText(identity);
  // The output is built in file order: the bytes of Start come first, then Push and Finish append
  // to them.
  Bytes binary(writer->Start().begin(), writer->Start().end());
  Status status = writer->Push(BytesOf(text.view()), binary);
  if (status.ok()) status = writer->Finish(binary);
  if (!status.ok()) return status;
  return EncodeArmor(binary);
}

// Looks only at how the file begins. Whitespace is skipped before an armor line but not before the
// binary form, whose prefix must be at the first byte.
bool IsProtectedIdentityFile(ByteView bytes) {
  std::string_view text = TextOf(bytes);
  while (!text.empty() && IsArmorWhitespace(text.front())) text.remove_prefix(1);
  return TextOf(bytes).starts_with(kVersionPrefix) || text.starts_with(kArmorBegin);
}

Expected<std::vector<X25519Identity>> ReadIdentityFile(const CryptoLibrary& library, ByteView bytes,
                                                       std::optional<std::string_view> passphrase) {
  // The limit applies to the bytes as stored, before any parsing or opening.
  if (bytes.size() > kMaxKeyFileBytes) return Status(Problem::InvalidKey, "the identity file is too large");
  if (!IsProtectedIdentityFile(bytes)) return ParseIdentityFile(library, TextOf(bytes));
  AgeReader reader;
  Bytes text;
  text.reserve(kChunkSize);  // one allocation, so no copy of the secret text is left behind
  Status status = reader.Push(bytes, text);
  if (status.ok()) status = reader.EndInput();
  // A missing passphrase is not checked for here but passed on. The work factor is capped at
  // kMaxWorkFactor, since the file itself names the one to use.
  if (status.ok()) status = reader.Unlock(library, Keys{{}, passphrase, kMaxWorkFactor});
  if (status.ok()) status = reader.Finish(text);
  Expected<std::vector<X25519Identity>> identities =
      status.ok() ? ParseIdentityFile(library, TextOf(text)) : Expected<std::vector<X25519Identity>>(status);
  // Runs after success and failure alike, and only once parsing is over, because the parser reads
  // a view of this buffer.
  WipeBytes(text.data(), text.size());
  return identities;
}

std::string RecipientFileText(const X25519Recipient& recipient) { return recipient.Encode() + "\n"; }

Expected<std::vector<X25519Recipient>> ParseRecipientsFile(std::string_view text) {
  std::vector<X25519Recipient> recipients;
  Status status = ForEachKeyLine(text, [&](std::string_view line, std::size_t number) {
    Expected<X25519Recipient> recipient = X25519Recipient::Parse(line);
    if (!recipient.ok()) return OnLine(recipient.status(), number);
    // Duplicates are kept, in the order of the file.
    recipients.push_back(recipient.value());
    return Status();
  });
  if (!status.ok()) return status;
  if (recipients.empty()) return Status(Problem::InvalidKey, "the recipients file holds no recipient");
  return recipients;
}

}  // namespace qerith::age
