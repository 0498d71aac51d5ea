// The search's RC2 kernel (the digest's 20 bytes at effective key length 1024, as Init keys them): 64
// candidates' key expansions side by side on the byte lanes of one AVX-512 register, PITABLE looked up by two
// byte permutations of 128-entry halves, then their blocks on 16-bit lanes, two registers of 32 interleaved,
// the mash steps' key words gathered per lane.
#pragma once

#include <memory>

#include "search/SearchKernel.h"

namespace vorrel {

inline constexpr std::size_t kRc2SearchLanes = 64;

/// Null where the CPU (or this build) has no AVX-512F, BW, VBMI and VBMI2.
[[nodiscard]] std::unique_ptr<SearchKernel> MakeRc2SearchKernel();

}  // namespace vorrel
