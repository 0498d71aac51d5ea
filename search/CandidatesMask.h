// Candidates from a mask: literal bytes and classes, every combination, the last position changing fastest.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "search/Candidates.h"

namespace vorrel {

/// A mask that cannot be used; the message says why.
class EMaskError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

/// The custom charsets ?1 to ?4 (-1 to -4): classes, other custom charsets of a lower number and literal
/// bytes, each byte once; a charset read from a .hcchr file is its bytes as they stand.
struct MaskCharsets {
    std::array<std::optional<std::string>, 4> sets;
    std::array<bool, 4> from_file{};
    /// --hex-charset: literal bytes, in the charsets and the mask, are written as two hex digits each.
    bool hex = false;
};

/// --increment with --increment-min and --increment-max: the lengths, in positions, a mask's candidates have.
struct MaskLengths {
    bool increment = false;
    std::size_t min = 0;  // 0: 1
    std::size_t max = 0;  // 0: the whole mask
};

/// The bytes each position of mask takes. Throws EMaskError.
[[nodiscard]] std::vector<std::vector<uint8_t>> MaskPositions(std::string_view mask, const MaskCharsets& charsets);

/// The classes: ?l a-z, ?u A-Z, ?d 0-9, ?s the printable symbols and space, ?a every printable ASCII byte
/// (space to tilde), ?b every byte 0-255, ?h 0-9a-f, ?H 0-9A-F, ?1-?4 the custom charsets; ?? is a literal
/// question mark. Any other byte is itself.
/// With increment, the first position alone comes first, then the first two, and so on to the whole mask.
class MaskCandidates final : public CandidateStream {
public:
    /// Throws EMaskError for an unknown class, a lone "?" at the end, an empty mask, a mask longer than
    /// kMaxCandidateBytes positions or more than 2^64 - 1 candidates.
    MaskCandidates(std::string_view mask, bool increment);
    /// From MaskPositions' result; throws EMaskError as the other.
    MaskCandidates(std::vector<std::vector<uint8_t>> positions, const MaskLengths& lengths);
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

/// The masks of a .hcmask file one after another: each line "[SET1,[SET2,[SET3,[SET4,]]]]MASK" ("\\," a
/// comma within a field, blank lines and lines starting with '#' passed over), its charsets replacing -1 to -4.
class MaskListCandidates final : public CandidateStream {
public:
    /// Throws EMaskError for a line that is not a usable mask, naming it, or a file without a mask.
    MaskListCandidates(std::string_view file_text, const MaskCharsets& charsets, const MaskLengths& lengths);
    MaskListCandidates(const MaskListCandidates& other);
    MaskListCandidates& operator=(const MaskListCandidates&) = delete;
    ~MaskListCandidates() override = default;

    bool Fill(CandidateBlock& block, std::size_t max) override;
    void Skip(uint64_t n) override;
    [[nodiscard]] std::optional<uint64_t> Total() const override { return total_; }
    [[nodiscard]] std::unique_ptr<CandidateStream> Fork() const override {
        return std::make_unique<MaskListCandidates>(*this);
    }

private:
    struct Entry {
        std::vector<std::vector<uint8_t>> positions;
        uint64_t first = 0;  // its first candidate's position in the list
    };
    void Open(std::size_t index);

    std::shared_ptr<const std::vector<Entry>> entries_;
    MaskLengths lengths_;
    uint64_t total_ = 0;
    std::size_t index_ = 0;
    std::unique_ptr<MaskCandidates> current_;
};

}  // namespace vorrel
