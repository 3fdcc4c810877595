/*
 * Makes a numbered skin current by passing its block through the parser to the kit.
 */
#include "app/skin.h"

#include <string>

#include "app/program.h"
#include "app/skin_data.h"
#include "app/skin_format.h"
#include "app/skin_kit.h"
#include "common/system_texts.h"
#include "platform/encoding.h"

namespace qerith {

int SetSkin(int number, SkinKit& kit, Program& program) {
  program.SetSkinNumber(number);
  const auto block = SkinData(number);
  // A block that does not parse leaves the kit's look unchanged, yet the number is still stored.
  if (auto skin = ParseSkinBlock(block.data(), block.size())) kit.Apply(*skin);
  program.WriteSetting(platform::SystemTextFromUtf8(texts::kKeySkinNumber), std::to_string(number));
  return program.SkinNumber();
}

}  // namespace qerith
