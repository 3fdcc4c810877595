#pragma once
// The skin of the program's windows.
namespace qerith {

class Program;
class SkinKit;

// Selects built-in skin `number` (1 to 10): SkinNumber := number, the kit draws in the skin,
// and the number is written under "皮肤序号". Returns SkinNumber.
int SetSkin(int number, SkinKit& kit, Program& program);

}  // namespace qerith
