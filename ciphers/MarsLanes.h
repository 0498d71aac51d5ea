// The class's MARS block functions on blocks that each have a schedule of their own (the search kernel's
// candidates), so the kernel runs the very rounds the class runs.
#pragma once

#include <cstddef>
#include <cstdint>

// GCC's vectorisers pack lanes that each look up the S-box into vectors and unpack them for every lookup,
// twice as slow as the scalar steps; the functions that run lanes of their own keys turn them off.
#if defined(__GNUC__) && !defined(__clang__)
#define VORREL_MARS_SCALAR __attribute__((optimize("no-tree-vectorize")))
#else
#define VORREL_MARS_SCALAR
#endif

namespace vorrel::detail {

inline constexpr std::size_t kMarsSubKeys = 40;  // K0..K39
inline constexpr std::size_t kMarsEachBlocks = 4;

/// kMarsEachBlocks 16-byte blocks from in to out (which may be in), block j under the kMarsSubKeys words at
/// schedules + kMarsSubKeys * j.
void MarsEncryptEach(const uint32_t* schedules, const uint8_t* in, uint8_t* out) noexcept;
void MarsDecryptEach(const uint32_t* schedules, const uint8_t* in, uint8_t* out) noexcept;

}  // namespace vorrel::detail
