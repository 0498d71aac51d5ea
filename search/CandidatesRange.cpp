#include "search/CandidatesRange.h"

#include <algorithm>

namespace vorrel {

LimitedCandidates::LimitedCandidates(std::unique_ptr<CandidateStream> inner, uint64_t end)
    : inner_(std::move(inner)), end_(end) {
    position_ = std::min(inner_->Position(), end_);
}

uint64_t LimitedCandidates::Left() const noexcept {
    const uint64_t at = inner_->Position();
    return at < end_ ? end_ - at : 0;
}

bool LimitedCandidates::Fill(CandidateBlock& block, std::size_t max) {
    const uint64_t left = Left();
    if (left == 0) {
        block.Clear();
        block.first_position = position_;
        return false;
    }
    const bool more = inner_->Fill(block, static_cast<std::size_t>(std::min<uint64_t>(max, left)));
    // A block's candidates stand at first_position + their index, at most max of them: all before end. Only
    // positions passed over after them (a wordlist's overlong line) can reach past it.
    block.positions = std::min(block.positions, left);
    position_ = std::min(inner_->Position(), end_);
    return more || block.positions > 0;
}

void LimitedCandidates::Skip(uint64_t n) {
    inner_->Skip(std::min(n, Left()));
    position_ = std::min(inner_->Position(), end_);
}

std::optional<uint64_t> LimitedCandidates::Total() const {
    const std::optional<uint64_t> inner = inner_->Total();
    if (!inner) return std::nullopt;
    return std::min(*inner, end_);
}

std::unique_ptr<CandidateStream> LimitedCandidates::Fork() const {
    std::unique_ptr<CandidateStream> fork = inner_->Fork();
    if (!fork) return nullptr;
    return std::make_unique<LimitedCandidates>(std::move(fork), end_);
}

std::unique_ptr<CandidateStream> LimitedCandidates::NewPiece() const {
    std::unique_ptr<CandidateStream> piece = inner_->NewPiece();
    if (!piece) return nullptr;
    return std::make_unique<LimitedCandidates>(std::move(piece), end_);
}

bool LimitedCandidates::Take(CandidateStream& piece, uint64_t max, uint64_t& positions) {
    positions = 0;
    if (Left() == 0) return false;
    auto& limited = dynamic_cast<LimitedCandidates&>(piece);
    const bool more = inner_->Take(*limited.inner_, std::min(max, Left()), positions);
    position_ = std::min(inner_->Position(), end_);
    // The piece ends where this stretch does, whatever the source handed it.
    const uint64_t start = limited.inner_->Position();
    limited.end_ = end_;
    limited.position_ = std::min(start, end_);
    if (start >= end_) {
        positions = 0;
        return false;
    }
    positions = std::min(positions, end_ - start);
    return more || positions > 0;
}

CandidateRange SliceRange(uint64_t total, uint64_t k, uint64_t n) noexcept {
    // q * n + r = total: slice i (from 0) starts at i * q + min(i, r), so the first r slices hold one more.
    // No product exceeds total, so nothing overflows.
    const uint64_t q = total / n;
    const uint64_t r = total % n;
    const auto start = [&](uint64_t i) { return i * q + std::min(i, r); };
    return {start(k - 1), start(k)};
}

}  // namespace vorrel
