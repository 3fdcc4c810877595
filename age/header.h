#pragma once
// The age v1 header: the version line, one or more recipient stanzas, the MAC line; and the
// payload's 16-byte nonce that follows it, read together as the file's start.
//
//   age-encryption.org/v1
//   -> X25519 <argument>
//   <body, base64 without padding, 64 columns a line, ending in a shorter line>
//   --- <MAC, base64 without padding>
//
// HeaderReader reads it from the bytes of a binary file as they come, strictly: any deviation
// from the format is a DamagedHeader. Its cost is linear in its input and its memory bounded by
// kMaxHeaderBytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "age/byte_view.h"
#include "age/primitives.h"
#include "age/status.h"
#include "text/text.h"

namespace qerith::age {

inline constexpr std::string_view kVersionPrefix = "age-encryption.org/";
inline constexpr std::string_view kVersionLine = "age-encryption.org/v1\n";
// The largest header read: thousands of recipients; beyond it a file is refused as damaged.
inline constexpr std::size_t kMaxHeaderBytes = 4 << 20;

struct Stanza {
  std::vector<std::string> arguments;  // the first names the stanza's type
  Bytes body;

  const std::string& Type() const { return arguments.front(); }
};

using PayloadNonce = std::array<std::uint8_t, 16>;

struct Header {
  std::vector<Stanza> stanzas;
  Mac256 mac{};
  // The header's bytes that the MAC covers: from the version line up to and including "---".
  std::string macInput;
};

// The header's text without the MAC: the version line, the stanzas and "---". Its MAC follows
// as EncodeMacLine.
std::string EncodeHeaderWithoutMac(const std::vector<Stanza>& stanzas);
std::string EncodeMacLine(const Mac256& mac);  // " <base64>\n"
void AppendStanza(const Stanza& stanza, std::string& out);

class HeaderReader {
 public:
  // Takes bytes from the start of a binary file on. Until the header and the nonce are
  // complete it takes all it is given; the call that completes them takes only what they
  // need. `taken` receives the count. A failure is final.
  Status Take(ByteView bytes, std::size_t& taken);
  // At the end of the input: TruncatedHeader unless complete.
  Status Finish() const;

  bool Complete() const { return state_ == State::Complete; }
  // Once complete:
  const Header& header() const { return header_; }
  const PayloadNonce& nonce() const { return nonce_; }
  std::uint64_t Length() const { return length_; }  // header and nonce, in bytes

 private:
  enum class State { Version, StanzaOrMac, Body, Nonce, Complete, Failed };
  Status Fail(Problem problem, std::string detail);
  Status TakeLine(std::string_view line);  // a whole line, without its line feed
  Status TakeVersion(std::string_view line);
  Status TakeArguments(std::string_view line);
  Status TakeBodyLine(std::string_view line);
  Status TakeMac(std::string_view line);

  State state_ = State::Version;
  Status failure_;
  std::string line_;      // the line in progress
  std::string bodyText_;  // the base64 of the stanza in progress
  Header header_;
  PayloadNonce nonce_{};
  std::size_t nonceBytes_ = 0;
  std::uint64_t length_ = 0;
};

}  // namespace qerith::age
