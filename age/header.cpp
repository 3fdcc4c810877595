/*
 * Writes and reads the text header of an age file. For writing, EncodeHeaderWithoutMac gives the
 * bytes the MAC has to cover, and EncodeMacLine ends the header once that MAC is known. For
 * reading, HeaderReader::Take gathers input into lines and TakeLine hands each to the method for
 * the current state: the version, then stanza arguments and bodies in turn, then the MAC line,
 * after which the raw nonce bytes complete the read. Accepted lines build up in header_.macInput
 * for the caller's MAC check; the MAC is parsed here, not verified.
 */
#include "age/header.h"

#include <algorithm>

#include "age/base64.h"

namespace qerith::age {
namespace {

constexpr std::size_t kColumns = 64;
constexpr std::string_view kStanzaStart = "-> ";
constexpr std::string_view kMacStart = "---";
constexpr std::size_t kMacCharacters = 43;  // 32 bytes without padding
constexpr std::size_t kMaxVersionLine = 256;

// Space, control characters and bytes from 0x80 up all fail, whether char is signed or not.
bool IsVisible(char c) { return c >= 0x21 && c <= 0x7E; }

bool AllVisible(std::string_view text) { return std::all_of(text.begin(), text.end(), IsVisible); }

}  // namespace

// The caller must pass at least one argument, each non-empty and of visible characters. Nothing is
// checked here, and TakeArguments would refuse anything else or split it differently.
void AppendStanza(const Stanza& stanza, std::string& out) {
  out += kStanzaStart;
  for (std::size_t n = 0; n < stanza.arguments.size(); ++n) {
    if (n > 0) out += ' ';
    out += stanza.arguments[n];
  }
  out += '\n';
  // Full lines, then the shorter last line, which is empty when the text fills its lines.
  const std::string text = EncodeBase64Unpadded(stanza.body);
  // A 32-byte body encodes to 43 characters and makes one line; a 48-byte body encodes to exactly
  // 64 and makes a full line and an empty one. TakeBodyLine knows the end of a body by its short
  // line, so the empty line must be written.
  std::size_t at = 0;
  for (; at + kColumns <= text.size(); at += kColumns) out.append(text, at, kColumns).append("\n");
  out.append(text, at).append("\n");
}

// Ends right after "---", without the space or a line feed, because the MAC covers no more;
// TakeMac rebuilds the same bytes when reading.
std::string EncodeHeaderWithoutMac(const std::vector<Stanza>& stanzas) {
  std::string text(kVersionLine);
  for (const Stanza& stanza : stanzas) AppendStanza(stanza, text);
  text += kMacStart;
  return text;
}

std::string EncodeMacLine(const Mac256& mac) { return " " + EncodeBase64Unpadded(mac) + "\n"; }

// Keeps the failure, so that later calls of Take and Finish repeat it instead of reading on.
Status HeaderReader::Fail(Problem problem, std::string detail) {
  state_ = State::Failed;
  failure_ = Status(problem, std::move(detail));
  return failure_;
}

Status HeaderReader::Take(ByteView bytes, std::size_t& taken) {
  taken = 0;
  if (state_ == State::Failed) return failure_;
  // Stops at Complete even with input left: those bytes belong to the payload, and `taken` tells
  // the caller where they begin.
  while (taken < bytes.size() && state_ != State::Complete) {
    const ByteView rest = bytes.subspan(taken);
    if (state_ == State::Nonce) {
      // The nonce may come in pieces: after 10 bytes in one call, the next takes at most 6.
      const std::size_t size = std::min(rest.size(), nonce_.size() - nonceBytes_);
      std::copy_n(rest.begin(), size, nonce_.begin() + static_cast<std::ptrdiff_t>(nonceBytes_));
      nonceBytes_ += size;
      taken += size;
      length_ += size;
      if (nonceBytes_ == nonce_.size()) state_ = State::Complete;
      continue;
    }
    const auto end = std::find(rest.begin(), rest.end(), std::uint8_t{'\n'});
    const std::size_t size = static_cast<std::size_t>(end - rest.begin());
    // Checked before the piece is stored, and counting the accepted lines as well as the one in
    // progress, so neither one endless line nor many short ones can grow memory past the limit.
    if (header_.macInput.size() + line_.size() + size > kMaxHeaderBytes) {
      return Fail(Problem::DamagedHeader, "the header is longer than " + std::to_string(kMaxHeaderBytes) + " bytes");
    }
    line_.append(TextOf(rest.first(size)));
    if (end == rest.end()) {
      taken = bytes.size();
      // A file that does not begin as an age file is known as such at once.
      if (state_ == State::Version) {
        // Compares only as much as has arrived: "age-" passes for now, while "abc" fails without
        // waiting for a line feed.
        const std::size_t compared = std::min(line_.size(), kVersionPrefix.size());
        if (line_.compare(0, compared, kVersionPrefix, 0, compared) != 0) {
          return Fail(Problem::NotAgeFile, "the file does not begin with \"age-encryption.org/\"");
        }
        if (line_.size() > kMaxVersionLine) return Fail(Problem::DamagedHeader, "the version line is too long");
      }
      break;
    }
    taken += size + 1;
    // `taken` counts this call's bytes, but line_ may also hold pieces from earlier calls, which
    // were not yet added to length_.
    length_ += line_.size() + 1;
    // The argument is a view into line_, so line_ may be cleared only after TakeLine returns.
    Status status = TakeLine(line_);
    line_.clear();
    if (!status.ok()) return status;
  }
  return Status();
}

Status HeaderReader::Finish() const {
  switch (state_) {
    case State::Complete:
      return Status();
    case State::Failed:
      return failure_;
    case State::Version:
      // Only an input without a single byte gets here; one that stops within the version line
      // falls through and counts as truncated.
      if (length_ == 0 && line_.empty()) return Status(Problem::NotAgeFile, "the file is empty");
      [[fallthrough]];
    default:
      return Status(Problem::TruncatedHeader, "the file ends inside its header");
  }
}

Status HeaderReader::TakeLine(std::string_view line) {
  switch (state_) {
    case State::Version:
      return TakeVersion(line);
    case State::Body:
      return TakeBodyLine(line);
    case State::StanzaOrMac:
      if (line.starts_with(kStanzaStart)) return TakeArguments(line);
      if (line.starts_with(kMacStart)) return TakeMac(line);
      return Fail(Problem::DamagedHeader, "a header line begins neither a stanza nor the MAC");
    default:
      return Fail(Problem::DamagedHeader, "unexpected header line");
  }
}

Status HeaderReader::TakeVersion(std::string_view line) {
  // Needed besides the check in Take, which sees only unfinished lines: a version line that
  // arrives whole in one call is first examined here.
  if (!line.starts_with(kVersionPrefix)) {
    return Fail(Problem::NotAgeFile, "the file does not begin with \"age-encryption.org/\"");
  }
  if (line.size() > kMaxVersionLine) return Fail(Problem::DamagedHeader, "the version line is too long");
  const std::string_view version = line.substr(kVersionPrefix.size());
  if (version.empty() || !AllVisible(version)) return Fail(Problem::DamagedHeader, "a malformed version line");
  // A well-formed line of another version, such as one ending in "v2", is told apart from a
  // damaged one. A CR before the line feed is not visible and was refused above.
  if (version != "v1") return Fail(Problem::UnknownVersion, "age version \"" + std::string(version) + "\"");
  header_.macInput.append(line).append("\n");
  state_ = State::StanzaOrMac;
  return Status();
}

// Splits at single spaces, so a doubled or trailing space gives an empty argument and fails. At
// least one argument is stored on success, which Stanza::Type relies on.
Status HeaderReader::TakeArguments(std::string_view line) {
  Stanza stanza;
  std::string_view rest = line.substr(kStanzaStart.size());
  while (true) {
    const std::size_t space = rest.find(' ');
    const std::string_view argument = rest.substr(0, space);
    if (argument.empty() || !AllVisible(argument)) {
      return Fail(Problem::DamagedHeader, "a stanza with an empty or malformed argument");
    }
    stanza.arguments.emplace_back(argument);
    if (space == std::string_view::npos) break;
    rest = rest.substr(space + 1);
  }
  // The stanza is stored without its body; TakeBodyLine fills in the last element when the body
  // ends.
  header_.stanzas.push_back(std::move(stanza));
  header_.macInput.append(line).append("\n");
  bodyText_.clear();
  state_ = State::Body;
  return Status();
}

Status HeaderReader::TakeBodyLine(std::string_view line) {
  if (line.size() > kColumns || !std::all_of(line.begin(), line.end(), IsBase64Character)) {
    return Fail(Problem::DamagedHeader, "a malformed stanza body line");
  }
  header_.macInput.append(line).append("\n");
  bodyText_.append(line);
  // A body of exactly 64 characters is therefore finished only by the empty line after it.
  if (line.size() == kColumns) return Status();  // the body goes on
  std::optional<Bytes> body = DecodeBase64Unpadded(bodyText_);
  if (!body) return Fail(Problem::DamagedHeader, "a stanza body that is not canonical base64");
  header_.stanzas.back().body = std::move(*body);
  bodyText_.clear();
  state_ = State::StanzaOrMac;
  return Status();
}

Status HeaderReader::TakeMac(std::string_view line) {
  if (header_.stanzas.empty()) return Fail(Problem::DamagedHeader, "a header without stanzas");
  const std::string_view encoded = line.substr(kMacStart.size());
  // One space and 43 characters, 44 in all, since 256 bits at 6 a character round up to 43.
  if (encoded.size() != 1 + kMacCharacters || encoded[0] != ' ') {
    return Fail(Problem::DamagedHeader, "a malformed MAC line");
  }
  std::optional<Bytes> mac = DecodeBase64Unpadded(encoded.substr(1));
  if (!mac || mac->size() != header_.mac.size()) return Fail(Problem::DamagedHeader, "a malformed MAC");
  std::copy(mac->begin(), mac->end(), header_.mac.begin());
  // Only the dashes are added, not the rest of the line, to match what EncodeHeaderWithoutMac
  // produces.
  header_.macInput.append(kMacStart);
  state_ = State::Nonce;
  return Status();
}

}  // namespace qerith::age
