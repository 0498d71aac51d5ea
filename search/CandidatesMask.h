// Candidates from a mask: literal bytes and classes, every combination, the last position changing fastest.
#pragma once

#include <stdexcept>
#include <string_view>
#include <vector>

#include "search/Candidates.h"

namespace vorrel {

/// A mask that cannot be used; the message says why.
class EMaskError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

/// The classes: ?l a-z, ?u A-Z, ?d 0-9, ?s the printable symbols and space, ?a every printable ASCII byte
/// (space to tilde), ?b every byte 0-255; ?? is a literal question mark. Any other byte is itself.
/// With increment, the first position alone comes first, then the first two, and so on to the whole mask.
class MaskCandidates final : public CandidateStream {
public:
    /// Throws EMaskError for an unknown class, a lone "?" at the end, an empty mask, a mask longer than
    /// kMaxCandidateBytes positions or more than 2^64 - 1 candidates.
    MaskCandidates(std::string_view mask, bool increment);
    MaskCandidates(const MaskCandidates&) = default;
    MaskCandidates& operator=(const MaskCandidates&) = delete;
    ~MaskCandidates() override;

    bool Fill(CandidateBlock& block, std::size_t max) override;
    void Skip(uint64_t n) override;
    [[nodiscard]] std::optional<uint64_t> Total() const override { return total_; }
    [[nodiscard]] std::unique_ptr<CandidateStream> Fork() const override {
        return std::make_unique<MaskCandidates>(*this);
    }

private:
    void StartLength(std::size_t length);
    // To the next candidate; returns how many leading positions it shares with the one before (0 on a new length).
    std::size_t Advance();

    std::vector<std::vector<uint8_t>> positions_;  // the bytes each position takes, in order
    std::size_t first_length_;
    std::size_t length_ = 0;           // of the candidates now produced; 0 at the end
    std::vector<std::size_t> digits_;  // the current candidate, as indexes into positions_
    // The current candidate's bytes, and room past them for a fixed-size load; from stale_ on they are yet
    // to be spelled from digits_.
    SecureBytes current_;
    std::size_t stale_ = 0;
    uint64_t total_ = 0;
};

}  // namespace vorrel
