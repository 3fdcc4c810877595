#include "app/skin.h"

#include <string>

#include "app/settings_file.h"
#include "app/skin_data.h"
#include "app/skin_kit.h"
#include "common/program_values.h"
#include "common/system_texts.h"
#include "platform/encoding.h"

namespace qerith {

int SetSkin(int number, SkinKit& kit) {
  SkinNumber = number;
  AttachSkinData(SkinData(SkinNumber), kit);
  WriteSetting(platform::SystemTextFromUtf8(texts::kKeySkinNumber), std::to_string(SkinNumber));
  return SkinNumber;
}

void AttachSkinData(std::span<const std::uint8_t> skin, SkinKit& kit) {
  kit.PrepareModule();
  kit.SkinH_Attach();
  kit.SkinH_AttachRes(skin.data(), static_cast<int>(skin.size()), "", 0, 0, 0);
}

}  // namespace qerith
