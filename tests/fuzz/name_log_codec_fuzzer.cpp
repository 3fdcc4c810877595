// Decoding a log file of any bytes never crashes, and every text that decodes comes back the
// same from what encoding it gives.
#include <cstdint>
#include <cstdlib>

#include "engine/name_log_codec.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void RoundTrip(const qerith::Text& file) {
  const std::optional<qerith::Text> decoded = qerith::TryDecodeNameLog(file);
  Check(qerith::DecodeNameLog(file) == decoded.value_or(qerith::Text()));
  if (!decoded) return;
  const qerith::Text encoded = qerith::EncodeNameLog(*decoded);
  Check(encoded.size() == 2 * decoded->size() + qerith::LogTag().size());
  Check(qerith::TryDecodeNameLog(encoded) == decoded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const qerith::Text file(reinterpret_cast<const char*>(data), size);
  RoundTrip(file);
  // Most inputs lack the tag; with it appended their body is decoded too.
  RoundTrip(file + qerith::LogTag());

  // The hexadecimal conversions on their own: any text reads, and bytes come back from digits.
  const qerith::Bytes bytes(data, data + size);
  Check(qerith::HexToBytes(qerith::BytesToHex(bytes)) == bytes);
  Check(qerith::HexToBytes(file).size() == (size + 1) / 2);
  return 0;
}
