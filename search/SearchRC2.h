// The search's RC2 kernel (the digest's 20 bytes at effective key length 1024, as Init keys them): 128
// candidates' key expansions side by side on the byte lanes of two AVX-512 registers, PITABLE looked up by two
// byte permutations of 128-entry halves, then their blocks on 16-bit lanes, four registers of 32 interleaved
// (eight blocks for CBC), the mash steps' key words gathered per lane. The mash's gathers wait on each other;
// four registers' blocks side by side hide that better than two (1.2 times the rate).
#pragma once

#include <memory>

#include "search/SearchKernel.h"

namespace vorrel {

inline constexpr std::size_t kRc2SearchLanes = 128;

/// Null where the CPU (or this build) has no AVX-512F, BW, VBMI and VBMI2.
[[nodiscard]] std::unique_ptr<SearchKernel> MakeRc2SearchKernel();

}  // namespace vorrel
