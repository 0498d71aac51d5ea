// Reading a candidate source to its end in tests: every candidate with the position it stands at.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "search/Candidates.h"

namespace vorrel::test {

using Placed = std::vector<std::pair<uint64_t, std::string>>;

/// Each candidate at first_position + its index in its block, through Fill.
inline Placed DrainPlaced(CandidateStream& source, std::size_t block_size) {
    Placed all;
    CandidateBlock block;
    while (source.Fill(block, block_size)) {
        for (std::size_t i = 0; i < block.Count(); ++i)
            all.emplace_back(block.first_position + i, std::string(block[i].begin(), block[i].end()));
    }
    return all;
}

}  // namespace vorrel::test
