// The search's kernels for the ICE family (Thin-ICE, ICE, ICE-2: one kernel on the level's round count):
// each candidate's subkeys taken straight from its interleaved key words with no bit-serial schedule, and the
// blocks the verifier test needs run for 32 candidates at a time, in AVX-512 lanes with the S-box loads as
// gathers where the CPU has them, else as scalar lanes whose rounds interleave.
#pragma once

#include <cstdint>
#include <memory>

#include "search/SearchKernel.h"

namespace vorrel {

inline constexpr std::size_t kIceSearchLanes = 32;

[[nodiscard]] std::unique_ptr<SearchKernel> MakeThinIceSearchKernel();
[[nodiscard]] std::unique_ptr<SearchKernel> MakeIceSearchKernel();
[[nodiscard]] std::unique_ptr<SearchKernel> MakeIce2SearchKernel();
/// The scalar-lane kernel of the option with this Id (idThinIce, idIce or idIce2) whatever the CPU has, for
/// the tests and benchmarks of that path; null for any other Id.
[[nodiscard]] std::unique_ptr<SearchKernel> MakeScalarIceSearchKernel(int32_t id);

}  // namespace vorrel
