#include "search/CandidatesMask.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "search/Rules.h"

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
        case 'h': {
            std::vector<uint8_t> hex = Range('0', '9');
            for (int c = 'a'; c <= 'f'; ++c) hex.push_back(static_cast<uint8_t>(c));
            return hex;
        }
        case 'H': {
            std::vector<uint8_t> hex = Range('0', '9');
            for (int c = 'A'; c <= 'F'; ++c) hex.push_back(static_cast<uint8_t>(c));
            return hex;
        }
        case '?': return {'?'};
        default: throw EMaskError(std::string("unknown mask class ?") + name);
    }
}

int HexValue(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The text's items, one set of bytes each: ?X a class (or custom charset lower than `below`), else a literal
// byte (two hex digits with hex).
std::vector<std::vector<uint8_t>> Items(std::string_view text, bool hex,
                                        const std::array<std::vector<uint8_t>, 4>& custom, std::size_t below,
                                        const char* what) {
    std::vector<std::vector<uint8_t>> items;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '?') {
            if (++i == text.size()) throw EMaskError(std::string(what) + " ends in a lone ?");
            const char name = text[i];
            if (name >= '1' && name <= '4') {
                const auto set = static_cast<std::size_t>(name - '1');
                if (set >= below || custom[set].empty())
                    throw EMaskError(std::string("custom charset ?") + name + " is not defined");
                items.push_back(custom[set]);
            } else {
                items.push_back(ClassBytes(name));
            }
            continue;
        }
        if (hex) {
            if (i + 1 == text.size() || HexValue(text[i]) < 0 || HexValue(text[i + 1]) < 0)
                throw EMaskError(std::string(what) + " is not hex (--hex-charset)");
            items.push_back({static_cast<uint8_t>(HexValue(text[i]) * 16 + HexValue(text[i + 1]))});
            ++i;
            continue;
        }
        items.push_back({static_cast<uint8_t>(text[i])});
    }
    return items;
}

// A charset's bytes, each once, in the order they first come.
std::vector<uint8_t> Unique(const std::vector<std::vector<uint8_t>>& items) {
    std::array<bool, 256> seen{};
    std::vector<uint8_t> bytes;
    for (const std::vector<uint8_t>& item : items) {
        for (const uint8_t c : item) {
            if (!seen[c]) bytes.push_back(c);
            seen[c] = true;
        }
    }
    return bytes;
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

std::vector<std::vector<uint8_t>> MaskPositions(std::string_view mask, const MaskCharsets& charsets) {
    std::array<std::vector<uint8_t>, 4> custom;
    for (std::size_t set = 0; set < custom.size(); ++set) {
        if (!charsets.sets[set]) continue;
        const std::string& text = *charsets.sets[set];
        custom[set] = charsets.from_file[set] ? Unique({std::vector<uint8_t>(text.begin(), text.end())})
                                              : Unique(Items(text, charsets.hex, custom, set, "a custom charset"));
        if (custom[set].empty()) throw EMaskError("custom charset ?" + std::to_string(set + 1) + " is empty");
    }
    return Items(mask, charsets.hex, custom, custom.size(), "the mask");
}

MaskCandidates::MaskCandidates(std::string_view mask, bool increment)
    : MaskCandidates(MaskPositions(mask, MaskCharsets{}), MaskLengths{increment, 0, 0}) {}

MaskCandidates::MaskCandidates(std::vector<std::vector<uint8_t>> positions, const MaskLengths& lengths)
    : positions_(std::move(positions)) {
    if (positions_.empty()) throw EMaskError("the mask is empty");
    if (positions_.size() > kMaxCandidateBytes) throw EMaskError("the mask is too long");
    first_length_ = positions_.size();
    if (lengths.increment) {
        // Lengths past the mask's are its own, as hashcat takes them.
        const std::size_t last = lengths.max == 0 ? positions_.size() : std::min(lengths.max, positions_.size());
        first_length_ = std::min(std::max<std::size_t>(lengths.min, 1), last);
        positions_.resize(last);
    }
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
        const std::size_t run = std::min({last_bytes.size() - digit, max - block.Count(), block.RoomFor(length)});
        block.AddRun(current_.data(), length, last, last_bytes.data() + digit, run);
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

namespace {

// The fields of a .hcmask line, split at commas that no backslash escapes.
std::vector<std::string> Fields(std::string_view line) {
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == ',') {
            fields.back() += ',';
            ++i;
        } else if (line[i] == ',') {
            fields.emplace_back();
        } else {
            fields.back() += line[i];
        }
    }
    return fields;
}

}  // namespace

MaskListCandidates::MaskListCandidates(std::string_view file_text, const MaskCharsets& charsets,
                                       const MaskLengths& lengths)
    : lengths_(lengths) {
    auto entries = std::make_shared<std::vector<Entry>>();
    ForEachListLine(file_text, [&](std::string_view line, uint64_t number) {
        std::vector<std::string> fields = Fields(line);
        try {
            if (fields.size() > 5) throw EMaskError("more than four charsets");
            MaskCharsets own;
            own.hex = charsets.hex;
            if (fields.size() == 1) own = charsets;
            for (std::size_t set = 0; set + 1 < fields.size(); ++set) own.sets[set] = fields[set];
            Entry entry;
            entry.positions = MaskPositions(fields.back(), own);
            entry.first = total_;
            const MaskCandidates count(entry.positions, lengths_);
            if (total_ > ~uint64_t{0} - *count.Total()) throw EMaskError("more than 2^64 - 1 candidates");
            total_ += *count.Total();
            entries->push_back(std::move(entry));
        } catch (const EMaskError& e) {
            throw EMaskError("mask file line " + std::to_string(number) + ": " + e.what());
        }
    });
    if (entries->empty()) throw EMaskError("the mask file holds no mask");
    entries_ = std::move(entries);
    Open(0);
}

MaskListCandidates::MaskListCandidates(const MaskListCandidates& other)
    : CandidateStream(other),
      entries_(other.entries_),
      lengths_(other.lengths_),
      total_(other.total_),
      index_(other.index_),
      current_(other.current_ ? std::make_unique<MaskCandidates>(*other.current_) : nullptr) {}

void MaskListCandidates::Open(std::size_t index) {
    index_ = index;
    current_ =
        index < entries_->size() ? std::make_unique<MaskCandidates>((*entries_)[index].positions, lengths_) : nullptr;
}

bool MaskListCandidates::Fill(CandidateBlock& block, std::size_t max) {
    for (;;) {
        if (!current_) {
            block.Clear();
            block.first_position = position_;
            return false;
        }
        if (current_->Fill(block, max)) {
            block.first_position += (*entries_)[index_].first;
            position_ = block.first_position + block.positions;
            return true;
        }
        Open(index_ + 1);
    }
}

void MaskListCandidates::Skip(uint64_t n) {
    while (n > 0 && current_) {
        const Entry& entry = (*entries_)[index_];
        const uint64_t end = entry.first + *current_->Total();
        if (position_ + n < end) {
            current_->Skip(n);
            position_ += n;
            return;
        }
        n -= end - position_;
        position_ = end;
        Open(index_ + 1);
    }
}

}  // namespace vorrel
