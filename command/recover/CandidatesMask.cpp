#include "command/recover/CandidatesMask.h"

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
    StartLength(first_length_);
}

MaskCandidates::~MaskCandidates() {
    // The indexes spell the last candidate.
    if (!digits_.empty()) SecureWipe(digits_.data(), digits_.size() * sizeof(digits_[0]));
}

void MaskCandidates::StartLength(std::size_t length) {
    length_ = length;
    digits_.assign(length, 0);
}

bool MaskCandidates::Fill(CandidateBlock& block, std::size_t max) {
    block.Clear();
    block.first_position = position_;
    // Mostly only the last position changes: the rest is copied from the candidate just made.
    std::size_t same = 0;
    while (block.Count() < max && block.HasRoom() && length_ > 0) {
        const std::size_t length = length_;
        uint8_t* out = block.Reserve(length);
        if (same > 0) std::memcpy(out, out - length, same);
        for (std::size_t i = same; i < length; ++i) out[i] = positions_[i][digits_[i]];
        block.Commit(length);
        same = Advance();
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
