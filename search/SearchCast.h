// The search's CAST kernels: groups of 64 candidates on AVX-512, each 32-bit value held as four byte planes
// (byte c of every lane in one register), so that an S-box lookup is eight in-register byte permutations (VBMI)
// for all 64 lanes instead of 64 loads. CAST-128's key schedule, all XORs of S-box entries, runs on the planes
// alone; the round function turns its input into 32-bit lanes only for the add and the rotation by each
// lane's own count. Several groups' steps interleave (four for CAST-128, two for CAST-256), so that one's chain
// of dependent rounds fills the others' waits.
#pragma once

#include <memory>

#include "search/SearchKernel.h"

namespace vorrel {

/// The candidates of one group of byte planes.
inline constexpr std::size_t kCastSearchGroupLanes = 64;

/// Null where the CPU (or this build) has no AVX-512F, BW and VBMI.
[[nodiscard]] std::unique_ptr<SearchKernel> MakeCast128SearchKernel();
[[nodiscard]] std::unique_ptr<SearchKernel> MakeCast256SearchKernel();

}  // namespace vorrel
