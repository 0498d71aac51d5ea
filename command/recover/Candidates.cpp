#include "command/recover/Candidates.h"

#include <algorithm>
#include <cstring>

namespace vorrel {

void CandidateBlock::Clear() noexcept {
    if (used_ > 0) SecureWipe(bytes_.data(), used_);
    used_ = 0;
    ends_.clear();
    first_position = 0;
    positions = 0;
}

uint8_t* CandidateBlock::Reserve(std::size_t size) {
    if (bytes_.size() < used_ + size) {
        // SecureAllocator wipes the old buffer when the vector moves.
        bytes_.resize(std::max(used_ + size, bytes_.size() * 2));
    }
    return bytes_.data() + used_;
}

void CandidateBlock::Commit(std::size_t size) {
    used_ += size;
    ends_.push_back(used_);
}

void CandidateBlock::Add(std::span<const uint8_t> candidate) {
    uint8_t* at = Reserve(candidate.size());
    if (!candidate.empty()) std::memcpy(at, candidate.data(), candidate.size());
    Commit(candidate.size());
}

std::span<const uint8_t> CandidateBlock::operator[](std::size_t i) const noexcept {
    const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
    return {bytes_.data() + begin, ends_[i] - begin};
}

}  // namespace vorrel
