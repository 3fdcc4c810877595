#pragma once
// age's ASCII armor: strict PEM (RFC 7468) with the label "AGE ENCRYPTED FILE", base64 with
// padding, 64 columns a line, the last line shorter or as long. Only whitespace may stand
// before the first line and after the last; lines end in LF or CR LF; anything else is
// DamagedArmor, so that an armored file is as little malleable as a binary one.
#include <cstddef>
#include <string>

#include "age/byte_view.h"
#include "age/status.h"
#include "text/text.h"

namespace qerith::age {

inline constexpr std::string_view kArmorBegin = "-----BEGIN AGE ENCRYPTED FILE-----";
inline constexpr std::string_view kArmorEnd = "-----END AGE ENCRYPTED FILE-----";

// Whether `c` may surround the armor.
bool IsArmorWhitespace(char c);

// The armor of `binary`, lines ending in LF.
std::string EncodeArmor(ByteView binary);

// Reads armor as it comes and hands on the binary bytes it carries. Cost linear in the input;
// memory one line.
class ArmorDecoder {
 public:
  // Appends to `binary` the bytes of every complete line. A failure is final.
  Status Push(ByteView text, Bytes& binary);
  // At the end of the input: DamagedArmor unless the armor ended properly.
  Status Finish(Bytes& binary);

 private:
  enum class State { Before, Begin, Body, After, Failed };
  Status Fail(std::string detail);
  Status TakeLine(std::string_view line, Bytes& binary);  // without its line end
  Status TakeBodyLine(std::string_view line, Bytes& binary);

  State state_ = State::Before;
  std::string line_;
  bool lastLineSeen_ = false;  // a body line shorter than 64 columns: only the end may follow
  Status failure_;
};

}  // namespace qerith::age
