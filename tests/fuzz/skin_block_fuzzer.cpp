// Reading a skin block of any bytes never crashes, and whatever reads as a skin formats into a
// block that reads back as the same skin.
#include <cstdint>
#include <cstdlib>

#include "app/skin_format.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::optional<qerith::Skin> skin = qerith::ParseSkinBlock(data, size);
  if (!skin) return 0;
  const std::string block = qerith::FormatSkinBlock(*skin);
  const std::optional<qerith::Skin> again =
      qerith::ParseSkinBlock(reinterpret_cast<const std::uint8_t*>(block.data()), block.size());
  Check(again.has_value() && *again == *skin);
  return 0;
}
