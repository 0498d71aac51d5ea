// The search's RC4 kernel: the key schedules of eight candidates interleaved, each on its own 256-byte state,
// so that one candidate's swap steps wait on its own loads and stores while the others' run; then the
// verifier's sixteen keystream bytes on a copy of each state, as the class's 16-byte call makes them, in the
// first mode asked, and in another only for a candidate whose keystream read the entry the mode value sets.
#pragma once

#include <memory>

#include "search/SearchKernel.h"

namespace vorrel {

inline constexpr std::size_t kRc4SearchLanes = 16;

/// Portable code: every CPU runs it.
[[nodiscard]] std::unique_ptr<SearchKernel> MakeRc4SearchKernel();

}  // namespace vorrel
