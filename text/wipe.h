#pragma once
// Wiping secrets (keys, passwords, cipher states) before their memory is freed or reused. A
// plain memset of memory that is never read again is a dead store, which the compiler removes,
// and GCC removes stores into an object whose life ends; the empty assembly statement below
// tells the compiler that the zeros may be read, so they are written.
#include <cstddef>
#include <cstring>
#include <string>

namespace qerith {

// Overwrites `size` bytes at `data` with zeros, also when nothing reads them afterwards.
inline void WipeBytes(void* data, std::size_t size) {
  if (size == 0) return;
  std::memset(data, 0, size);
#if defined(__GNUC__) || defined(__clang__)
  __asm__ __volatile__("" : : "r"(data) : "memory");
#else
  // Stores through a volatile pointer are kept whatever follows them.
  auto* bytes = static_cast<volatile unsigned char*>(data);
  for (std::size_t n = 0; n < size; ++n) bytes[n] = 0;
#endif
}

// Wipes every byte that the string's buffer holds, beyond its length too (what it held before
// it shrank), and leaves it empty. A buffer given up earlier, when the string grew, is beyond
// reach: give a secret its final size before filling it.
inline void WipeString(std::string& text) {
  text.resize(text.capacity());
  WipeBytes(text.data(), text.size());
  text.clear();
}

}  // namespace qerith
