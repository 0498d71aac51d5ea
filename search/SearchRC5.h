// The search's RC5 kernel (RC5-32/12 with the digest's 20 bytes, as Init keys it): the key schedule and the
// verifier test of sixteen candidates per AVX-512 register, four registers interleaved so that each one's
// chain of dependent additions and rotations waits on the others rather than on its own latency.
#pragma once

#include <memory>

#include "search/SearchKernel.h"

namespace vorrel {

inline constexpr std::size_t kRc5SearchLanes = 64;

/// Null where the CPU (or this build) has no AVX-512F and BW.
[[nodiscard]] std::unique_ptr<SearchKernel> MakeRc5SearchKernel();

}  // namespace vorrel
