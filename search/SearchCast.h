// The search's CAST kernels: 64 candidates per AVX-512 group, each 32-bit value held as four byte planes (byte c
// of every lane in one register), so that an S-box lookup is eight in-register byte permutations (VBMI) for all
// 64 lanes instead of 64 loads. CAST-128's key schedule, all XORs of S-box entries, runs on the planes alone;
// the rounds turn a value into 32-bit lanes only for the rotation by each lane's own count.
#pragma once

#include <memory>

#include "search/SearchKernel.h"

namespace vorrel {

inline constexpr std::size_t kCastSearchLanes = 64;

/// Null where the CPU (or this build) has no AVX-512F, BW and VBMI.
[[nodiscard]] std::unique_ptr<SearchKernel> MakeCast128SearchKernel();
[[nodiscard]] std::unique_ptr<SearchKernel> MakeCast256SearchKernel();

}  // namespace vorrel
