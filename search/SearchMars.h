// The search's MARS kernel (the class's first-round key expansion from the digest's five words): the key
// expansion of sixteen candidates run lane by lane, so the serial S-box chain of each candidate's stirring
// overlaps the others', and the verifier's blocks of four candidates side by side.
#pragma once

#include <memory>

#include "search/SearchKernel.h"

namespace vorrel {

inline constexpr std::size_t kMarsSearchLanes = 16;

[[nodiscard]] std::unique_ptr<SearchKernel> MakeMarsSearchKernel();

}  // namespace vorrel
