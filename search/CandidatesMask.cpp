#include "search/CandidatesMask.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

namespace vorrel {

namespace {

std::vector<uint8_t> Range(int first, int last) {
    std::vector<uint8_t> bytes;
    for (int c = first; c <= last; ++c) bytes.push_back(static_cast<uint8_t>(c));
    return bytes;
}

bool Alphanumeric(int c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::vector<uint8_t> ClassBytes(char name) {
    switch (name) {
        case 'l': return Range('a', 'z');
        case 'u': return Range('A', 'Z');
        case 'd': return Range('0', '9');
        case 'a': return Range(' ', '~');
        case 'b': return Range(0, 255);
        case 's': {
            std::vector<uint8_t> symbols;
            for (int c = ' '; c <= '~'; ++c) {
                if (!Alphanumeric(c)) symbols.push_back(static_cast<uint8_t>(c));
            }
            return symbols;
        }
        case '?': return {'?'};
        default: throw EMaskError(std::string("unknown mask class ?") + name);
    }
}

// Candidates of the first `length` positions, or nothing when the product does not fit.
std::optional<uint64_t> Combinations(const std::vector<std::vector<uint8_t>>& positions, std::size_t length) {
    uint64_t product = 1;
    for (std::size_t i = 0; i < length; ++i) {
        const uint64_t n = positions[i].size();
        if (product > std::numeric_limits<uint64_t>::max() / n) return std::nullopt;
        product *= n;
    }
    return product;
}

}  // namespace

MaskCandidates::MaskCandidates(std::string_view mask, bool increment) {
    for (std::size_t i = 0; i < mask.size(); ++i) {
        if (mask[i] != '?') {
            positions_.push_back({static_cast<uint8_t>(mask[i])});
            continue;
        }
        if (++i == mask.size()) throw EMaskError("the mask ends in a lone ?");
        positions_.push_back(ClassBytes(mask[i]));
    }
    if (positions_.empty()) throw EMaskError("the mask is empty");
    if (positions_.size() > kMaxCandidateBytes) throw EMaskError("the mask is too long");
    first_length_ = increment ? 1 : positions_.size();
    for (std::size_t length = first_length_; length <= positions_.size(); ++length) {
        const std::optional<uint64_t> count = Combinations(positions_, length);
        if (!count || total_ > std::numeric_limits<uint64_t>::max() - *count)
            throw EMaskError("the mask has more than 2^64 - 1 candidates");
        total_ += *count;
    }
    current_.assign(positions_.size() + CandidateBlock::kRunSlack, 0);
    StartLength(first_length_);
}

MaskCandidates::~MaskCandidates() {
    // The indexes spell the last candidate.
    if (!digits_.empty()) SecureWipe(digits_.data(), digits_.size() * sizeof(digits_[0]));
}

void MaskCandidates::StartLength(std::size_t length) {
    length_ = length;
    digits_.assign(length, 0);
    stale_ = 0;
}

namespace {

// Candidates that differ in their last byte only, side by side: the first Width bytes of the current one
// stored whole (what lands past a candidate is overwritten by the next, or is the block's slack), then the
// last byte. A fixed-size store is one or two vector instructions; an exact copy was a library call each.
template <std::size_t Width>
void WriteRun(const uint8_t* current, std::size_t length, const uint8_t* last_bytes, std::size_t run,
              uint8_t* out) noexcept {
    uint8_t row[Width];
    std::memcpy(row, current, Width);
    for (std::size_t k = 0; k < run; ++k, out += length) {
        std::memcpy(out, row, Width);
        out[length - 1] = last_bytes[k];
    }
    // row lives in a register or in the caller's stack, which the search's workers scrub (ScrubStack).
}

void WriteLongRun(const uint8_t* current, std::size_t length, const uint8_t* last_bytes, std::size_t run,
                  uint8_t* out) noexcept {
    for (std::size_t k = 0; k < run; ++k, out += length) {
        std::memcpy(out, current, length - 1);
        out[length - 1] = last_bytes[k];
    }
}

}  // namespace

bool MaskCandidates::Fill(CandidateBlock& block, std::size_t max) {
    block.Clear();
    block.first_position = position_;
    // A run at a time: the last position's remaining bytes behind the leading positions, which stay as they
    // are (only the positions the odometer moved are spelled again).
    while (block.Count() < max && block.HasRoom() && length_ > 0) {
        const std::size_t length = length_;
        const std::size_t last = length - 1;
        for (std::size_t i = stale_; i < length; ++i) current_[i] = positions_[i][digits_[i]];
        stale_ = length;
        const std::vector<uint8_t>& last_bytes = positions_[last];
        const std::size_t digit = digits_[last];
        // As many as one at a time would make: the block takes candidates while it has room.
        const std::size_t room = (kMaxBlockBytes - block.Bytes() + length - 1) / length;
        const std::size_t run = std::min({last_bytes.size() - digit, max - block.Count(), room});
        uint8_t* out = block.ReserveRun(length, run);
        const uint8_t* bytes = last_bytes.data() + digit;
        if (length <= 16) {
            WriteRun<16>(current_.data(), length, bytes, run, out);
        } else if (length <= 32) {
            WriteRun<32>(current_.data(), length, bytes, run, out);
        } else if (length <= CandidateBlock::kRunSlack) {
            WriteRun<CandidateBlock::kRunSlack>(current_.data(), length, bytes, run, out);
        } else {
            WriteLongRun(current_.data(), length, bytes, run, out);
        }
        block.CommitRun(length, run);
        // The run's last candidate is the current one; the odometer steps on from it.
        digits_[last] = digit + run - 1;
        position_ += run - 1;
        stale_ = std::min(stale_, Advance());
    }
    block.positions = block.Count();
    return block.positions > 0;
}

std::size_t MaskCandidates::Advance() {
    ++position_;
    for (std::size_t i = length_; i-- > 0;) {
        if (++digits_[i] < positions_[i].size()) return i;
        digits_[i] = 0;
    }
    // Every candidate of this length is done.
    if (length_ == positions_.size()) {
        length_ = 0;
        digits_.clear();
    } else {
        StartLength(length_ + 1);
    }
    return 0;
}

void MaskCandidates::Skip(uint64_t n) {
    stale_ = 0;
    while (n > 0 && length_ > 0) {
        // Add n to the odometer, carrying from the last position; what overflows moves to the next length.
        uint64_t carry = n;
        for (std::size_t i = length_; i-- > 0 && carry > 0;) {
            const uint64_t radix = positions_[i].size();
            const uint64_t sum = digits_[i] + carry % radix;
            digits_[i] = static_cast<std::size_t>(sum % radix);
            carry = carry / radix + sum / radix;
        }
        if (carry == 0) {
            position_ += n;
            return;
        }
        // Past the end of this length: count what this length had left and go on from the next one.
        uint64_t end_of_length = 0;
        for (std::size_t length = first_length_; length <= length_; ++length)
            end_of_length += *Combinations(positions_, length);
        // The odometer wrapped, so n reached past this length's last candidate.
        n -= end_of_length - position_;
        position_ = end_of_length;
        if (length_ == positions_.size()) {
            length_ = 0;
            digits_.clear();
            return;
        }
        StartLength(length_ + 1);
    }
}

}  // namespace vorrel
