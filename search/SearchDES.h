// The search's DES and Triple DES kernels: 512 candidates' keys bit-sliced across AVX-512 registers, so the
// key schedule is only the choice of which key bit each round reads, and the verifier is tested in both modes
// on all 512 at once without taking the blocks out of their sliced form.
#pragma once

#include <memory>

#include "search/SearchKernel.h"

namespace vorrel {

/// Candidates keyed at once: one per bit of a 512-bit register.
inline constexpr std::size_t kDesSearchLanes = 512;

/// Null where the CPU (or this build) has no AVX-512F.
[[nodiscard]] std::unique_ptr<SearchKernel> MakeDesSearchKernel();
/// Triple DES as Init with 160 bits keys it: K1 digest bytes 0-7, K2 8-15, K3 16-19 and four zero bytes.
[[nodiscard]] std::unique_ptr<SearchKernel> MakeTripleDesSearchKernel();

}  // namespace vorrel
