// A stretch of any candidate source: --limit and --slice cut every source the same way, however the search
// reads it (Fill, Fork or Take).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "search/Candidates.h"

namespace vorrel {

/// The candidates of another stream from its position on and before position end; positions keep their
/// numbers in the whole sequence. A piece taken from it (Take) is cut at end too, even when the source hands
/// out more than asked (a wordlist cuts after a whole line and its variants).
class LimitedCandidates final : public CandidateStream {
public:
    LimitedCandidates(std::unique_ptr<CandidateStream> inner, uint64_t end);
    LimitedCandidates(const LimitedCandidates&) = delete;
    LimitedCandidates& operator=(const LimitedCandidates&) = delete;
    ~LimitedCandidates() override = default;

    bool Fill(CandidateBlock& block, std::size_t max) override;
    void Skip(uint64_t n) override;
    /// Where the stretch ends: the inner total or end, whichever comes first; nothing while the inner total
    /// is unknown.
    [[nodiscard]] std::optional<uint64_t> Total() const override;
    [[nodiscard]] std::unique_ptr<CandidateStream> Fork() const override;
    [[nodiscard]] std::unique_ptr<CandidateStream> NewPiece() const override;
    bool Take(CandidateStream& piece, uint64_t max, uint64_t& positions) override;

    [[nodiscard]] uint64_t End() const noexcept { return end_; }

private:
    [[nodiscard]] uint64_t Left() const noexcept;

    std::unique_ptr<CandidateStream> inner_;
    uint64_t end_;
};

/// Positions first to end (not included) of a sequence.
struct CandidateRange {
    uint64_t first = 0;
    uint64_t end = 0;
};

/// Slice k of n (1 <= k <= n) of a sequence of total candidates: the slices follow each other without gap or
/// overlap, together the whole sequence, and differ in size by at most one.
[[nodiscard]] CandidateRange SliceRange(uint64_t total, uint64_t k, uint64_t n) noexcept;

}  // namespace vorrel
