// The search's GOST 28147-89 kernel: sixteen candidates' keys straight from the SHA-1 state words (the key
// schedule is the key's words), and every block the verifier test needs run for eight candidates at a time,
// their rounds interleaved so the table loads of independent candidates overlap.
#pragma once

#include <memory>

#include "search/SearchKernel.h"

namespace vorrel {

inline constexpr std::size_t kGostSearchLanes = 16;

[[nodiscard]] std::unique_ptr<SearchKernel> MakeGostSearchKernel();

}  // namespace vorrel
