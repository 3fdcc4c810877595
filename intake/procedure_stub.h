#pragma once
// The machine code of the window procedure that the Windows drop receiver installs: a few
// bytes bound to two addresses, which hand the address of the variable holding the receiver to
// the receiver's class. One form per Windows architecture, built here as plain data so that
// their bytes can be checked on any machine, whether or not it can run them.
#include <array>
#include <cstddef>
#include <cstdint>

namespace qerith {

inline constexpr std::size_t kProcedureStub32Size = 14;
inline constexpr std::size_t kProcedureStub64Size = 22;

namespace stub_detail {
template <std::size_t N, typename Address>
constexpr void PutLittleEndian(std::array<std::uint8_t, N>& code, std::size_t at, Address value) {
  for (std::size_t i = 0; i < sizeof value; ++i) code[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
}  // namespace stub_detail

// 32-bit x86. Windows calls a window procedure with its four arguments on the stack; the stub
// slips `holder` in front of them and jumps to `target`, a stdcall routine of five arguments
// that removes all five when it returns. The return address goes into ecx, which a called
// routine may change (ebx belongs to the caller):
//   0   59           pop ecx
//   1   B8 <target>  mov eax, target
//   6   68 <holder>  push holder
//   11  51           push ecx
//   12  FF E0        jmp eax
constexpr std::array<std::uint8_t, kProcedureStub32Size> ProcedureStub32(std::uint32_t target, std::uint32_t holder) {
  std::array<std::uint8_t, kProcedureStub32Size> code{0x59, 0xB8, 0, 0, 0, 0, 0x68, 0, 0, 0, 0, 0x51, 0xFF, 0xE0};
  stub_detail::PutLittleEndian(code, 2, target);
  stub_detail::PutLittleEndian(code, 7, holder);
  return code;
}
inline constexpr std::size_t kProcedureStub32TargetAt = 2;
inline constexpr std::size_t kProcedureStub32HolderAt = 7;

// x86-64. Windows passes the four arguments in rcx, rdx, r8 and r9 and leaves the caller's
// stack alone; there is no room for a fifth argument there. The stub touches neither: it loads
// `holder` into r10, which carries no argument, and jumps to `target`, an entry that expects
// the holder there:
//   0   49 BA <holder>  mov r10, holder
//   10  48 B8 <target>  mov rax, target
//   20  FF E0           jmp rax
constexpr std::array<std::uint8_t, kProcedureStub64Size> ProcedureStub64(std::uint64_t target, std::uint64_t holder) {
  std::array<std::uint8_t, kProcedureStub64Size> code{0x49, 0xBA, 0, 0, 0, 0, 0, 0, 0, 0,    0x48,
                                                      0xB8, 0,    0, 0, 0, 0, 0, 0, 0, 0xFF, 0xE0};
  stub_detail::PutLittleEndian(code, 2, holder);
  stub_detail::PutLittleEndian(code, 12, target);
  return code;
}
inline constexpr std::size_t kProcedureStub64HolderAt = 2;
inline constexpr std::size_t kProcedureStub64TargetAt = 12;

}  // namespace qerith
