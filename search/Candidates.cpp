#include "search/Candidates.h"

#include <algorithm>
#include <cstring>

namespace vorrel {

void CandidateBlock::Clear() noexcept {
    const std::size_t dirty = std::max(used_, written_);
    if (dirty > 0) SecureWipe(bytes_.data(), dirty);
    used_ = 0;
    written_ = 0;
    ends_.clear();
    first_position = 0;
    positions = 0;
}

// SecureAllocator wipes the old buffer when the vector moves.
void CandidateBlock::Grow(std::size_t size) { bytes_.resize(std::max(used_ + size, bytes_.size() * 2)); }

bool CandidateStream::Take(CandidateStream&, uint64_t, uint64_t& positions) {
    positions = 0;
    return false;
}

void CandidateBlock::Add(std::span<const uint8_t> candidate) {
    uint8_t* at = Reserve(candidate.size());
    if (!candidate.empty()) std::memcpy(at, candidate.data(), candidate.size());
    Commit(candidate.size());
}

}  // namespace vorrel
