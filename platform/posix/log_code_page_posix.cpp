// GB18030 through glibc's iconv. Each call opens its own conversion: a conversion's state may
// not be shared between threads, and opening one costs little beside a file's conversion.
#include <iconv.h>

#include <cerrno>
#include <string_view>

#include "platform/log_code_page.h"
#include "text/wipe.h"

namespace qerith::platform {
namespace {

constexpr const char* kLogCodePage = "GB18030";
constexpr const char* kFileSystemCodePage = "UTF-8";
// U+FFFD, the replacement character, in GB18030.
constexpr std::string_view kReplacementInLog = "\x84\x31\xA4\x37";
// Code page 936 spells the euro sign as the one byte 0x80, which GB18030 leaves undefined (it
// spells the sign A2 E3). The Windows program's names and passwords hold that byte, so the sign
// is written as it is there, and both spellings are read.
constexpr char kEuroIn936 = '\x80';
constexpr std::string_view kEuroInUtf8 = "\xE2\x82\xAC";

class Conversion {
 public:
  Conversion(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
  ~Conversion() {
    if (Opened()) iconv_close(handle_);
  }
  Conversion(const Conversion&) = delete;
  Conversion& operator=(const Conversion&) = delete;

  // Converts `text` from `at` up to `end`, appending to `out`, or up to the first bytes that
  // are not a character of the source's encoding (or have none in the target's); returns where
  // it stopped.
  std::size_t Run(const Text& text, std::size_t at, std::size_t end, Text& out) {
    if (!Opened()) return at;
    // iconv takes a non-const input pointer but never writes through it.
    char* in = const_cast<char*>(text.data()) + at;
    std::size_t inLeft = end - at;
    char buffer[256];
    while (inLeft > 0) {
      char* put = buffer;
      std::size_t room = sizeof buffer;
      const std::size_t result = iconv(handle_, &in, &inLeft, &put, &room);
      out.append(buffer, static_cast<std::size_t>(put - buffer));
      if (result == static_cast<std::size_t>(-1) && errno != E2BIG) break;
    }
    WipeBytes(buffer, sizeof buffer);  // it may have held a password's bytes
    return end - inLeft;
  }

 private:
  bool Opened() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

  iconv_t handle_;
};

// Converts UTF-8 `text` from `at` on into the log's code page, appending to `out`, up to its end
// or to the first bytes that are no character; returns where it stopped.
std::size_t ToLogCodePage(Conversion& conversion, const Text& text, std::size_t at, Text& out) {
  while (at < text.size()) {
    const std::size_t euro = text.find(kEuroInUtf8, at);
    const std::size_t end = euro == Text::npos ? text.size() : euro;
    const std::size_t stopped = conversion.Run(text, at, end, out);
    if (stopped != end || euro == Text::npos) return stopped;
    out += kEuroIn936;
    at = euro + kEuroInUtf8.size();
  }
  return at;
}

}  // namespace

LogName LogNameOfFileName(const Text& fileName) {
  Conversion conversion(kLogCodePage, kFileSystemCodePage);
  Text out;
  for (std::size_t at = ToLogCodePage(conversion, fileName, 0, out); at < fileName.size();
       at = ToLogCodePage(conversion, fileName, at + 1, out)) {
    out += kReplacementInLog;
  }
  return LogName(std::move(out));
}

std::optional<Text> FileNameOfLogName(const LogName& logName) {
  const Text& bytes = logName.bytes();
  Conversion conversion(kFileSystemCodePage, kLogCodePage);
  Text out;
  for (std::size_t at = conversion.Run(bytes, 0, bytes.size(), out); at < bytes.size();
       at = conversion.Run(bytes, at + 1, bytes.size(), out)) {
    if (bytes[at] != kEuroIn936) return std::nullopt;
    out += kEuroInUtf8;
  }
  return out;
}

CipherKey CipherKeyOfPassword(const Text& password) {
  Conversion conversion(kLogCodePage, kFileSystemCodePage);
  // Room for every form GB18030 may give, so that the key's bytes are never left behind in a
  // buffer given up as it grows.
  Text key;
  key.reserve(2 * password.size() + 16);
  const bool whole = ToLogCodePage(conversion, password, 0, key) == password.size();
  CipherKey result(whole ? std::move(key) : password);
  WipeString(key);
  return result;
}

}  // namespace qerith::platform
