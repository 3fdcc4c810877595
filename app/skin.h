#pragma once
// The skin of the program's windows.
#include <cstdint>
#include <span>

namespace qerith {

class SkinKit;

// Selects built-in skin `number` (1 to 10): SkinNumber := number, the kit gets the skin's
// block, and the number is written under "皮肤序号". Returns SkinNumber.
int SetSkin(int number, SkinKit& kit);

// Makes the kit ready, attaches it and hands it the skin's bytes.
void AttachSkinData(std::span<const std::uint8_t> skin, SkinKit& kit);

}  // namespace qerith
