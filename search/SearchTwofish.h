// The search's Twofish kernel (the digest's 160 bits zero-padded to a 192-bit key, as Init keys it): g worked
// out on the fly from q0, q1, the MDS columns and each candidate's three S words, as a search runs only a few
// blocks per key and the class's full key-dependent S-boxes (1024 h evaluations) would cost more than all of
// them. 32 candidates per Key: on AVX-512 sixteen to a register, q0 and q1 as in-register byte tables (VBMI)
// and the MDS products as GFNI affine steps; elsewhere eight candidates' blocks side by side, their table loads
// interleaved.
#pragma once

#include <memory>

#include "search/SearchKernel.h"

namespace vorrel {

inline constexpr std::size_t kTwofishSearchLanes = 32;

/// The AVX-512 kernel: null where the CPU (or this build) lacks AVX-512 F, BW, VBMI or GFNI.
[[nodiscard]] std::unique_ptr<SearchKernel> MakeTwofishSearchKernel();
/// The portable kernel, on every CPU.
[[nodiscard]] std::unique_ptr<SearchKernel> MakePortableTwofishSearchKernel();

}  // namespace vorrel
