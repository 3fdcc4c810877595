// The Windows drop receiver's procedure stubs, both forms, as data: binutils' disassembler
// decodes them here, on a machine that could run neither, into the instructions they are meant
// to be, at their offsets, with the bound addresses whole.
#include "intake/procedure_stub.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace qerith {
namespace {

// Each instruction as "offset: text" in Intel syntax, blanks collapsed, as objdump decodes it.
template <std::size_t N>
std::vector<std::string> Disassemble(const std::array<std::uint8_t, N>& code, const std::string& machine) {
  test::TempFolder folder;
  const std::string file = folder / "stub.bin";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(code.data()), N);
  const std::string command = "objdump -D -b binary -m " + machine + " -M intel '" + file + "'";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {"cannot run: " + command};
  std::string output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  if (::pclose(pipe) != 0) return {"failed: " + command};
  // "   6:\t68 88 77 66 55       \tpush   0x55667788"
  static const std::regex line(R"(^ *([0-9a-f]+):\t(?:[0-9a-f]{2} )+ *\t(.*)$)");
  std::vector<std::string> instructions;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    std::smatch parts;
    const std::string text = output.substr(start, end - start);
    if (std::regex_match(text, parts, line)) {
      instructions.push_back(parts[1].str() + ": " + std::regex_replace(parts[2].str(), std::regex(" +"), " "));
    }
    start = end + 1;
  }
  return instructions;
}

TEST(ProcedureStubTest, The32BitFormHandsTheHolderToTheTargetUnderTheReturnAddress) {
  const auto code = ProcedureStub32(0xFEDCBA98, 0x01234567);
  EXPECT_EQ(Disassemble(code, "i386"), (std::vector<std::string>{"0: pop ecx", "1: mov eax,0xfedcba98",
                                                                 "6: push 0x1234567", "b: push ecx", "c: jmp eax"}));
}

TEST(ProcedureStubTest, The64BitFormLoadsTheHolderIntoR10AndLeavesTheStackAlone) {
  const auto code = ProcedureStub64(0xFEDCBA9876543210, 0x0123456789ABCDEF);
  EXPECT_EQ(
      Disassemble(code, "i386:x86-64"),
      (std::vector<std::string>{"0: movabs r10,0x123456789abcdef", "a: movabs rax,0xfedcba9876543210", "14: jmp rax"}));
}

}  // namespace
}  // namespace qerith
