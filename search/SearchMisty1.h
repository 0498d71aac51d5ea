// The search's MISTY1 kernel (the digest's first 16 bytes as the 128-bit key, as Init keys it): the key
// schedule and every block the verifier test needs for 64 candidates, 32 to an AVX-512 register of 16-bit
// words, two registers interleaved. S7 and S9 are looked up inside the registers: each 64-entry slice of a
// table by one two-register word permutation, the slices chosen by the index's high bits.
#pragma once

#include <memory>

#include "search/SearchKernel.h"

namespace vorrel {

inline constexpr std::size_t kMisty1SearchLanes = 64;

/// Null where the CPU (or this build) has no AVX-512F and BW.
[[nodiscard]] std::unique_ptr<SearchKernel> MakeMisty1SearchKernel();

}  // namespace vorrel
