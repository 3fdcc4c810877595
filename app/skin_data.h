#pragma once
// The ten built-in skin blocks (resources/skins), carried inside the program.
#include <cstdint>
#include <span>

namespace qerith {

// The bytes of skin 1 to 10; empty for any other number.
std::span<const std::uint8_t> SkinData(int number);
int SkinCount();

}  // namespace qerith
