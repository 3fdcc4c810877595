#pragma once
// Cycles of the time-stamp counter where the processor has one, for cycles-per-byte figures.
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
inline std::uint64_t TscNow() { return __rdtsc(); }
inline constexpr bool kHaveTsc = true;
#else
inline std::uint64_t TscNow() { return 0; }
inline constexpr bool kHaveTsc = false;
#endif
