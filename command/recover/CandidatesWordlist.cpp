#include "command/recover/CandidatesWordlist.h"

#include <algorithm>
#include <cstring>

#include "framework/Cipher.h"

namespace vorrel {

namespace {

constexpr std::size_t kReadBytes = std::size_t{64} << 10;
// Bytes of an overlong line passed over in one call before Next returns kPending.
constexpr std::size_t kPassOverBytes = std::size_t{1} << 20;

uint8_t Upper(uint8_t c) noexcept { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c; }

uint8_t Swapped(uint8_t c) noexcept {
    switch (c | 0x20) {  // the letters in either case
        case 'a': return '4';
        case 'e': return '3';
        case 'i': return '1';
        case 'o': return '0';
        case 's': return '5';
        case 't': return '7';
        default: return c;
    }
}

// Form f of word: 0 as it stands, 1 first byte upper, 2 all upper, 3 swaps.
uint8_t FormByte(std::size_t form, std::span<const uint8_t> word, std::size_t i) noexcept {
    switch (form) {
        case 1: return i == 0 ? Upper(word[i]) : word[i];
        case 2: return Upper(word[i]);
        case 3: return Swapped(word[i]);
        default: return word[i];
    }
}

bool SameForm(std::size_t f, std::size_t g, std::span<const uint8_t> word) noexcept {
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (FormByte(f, word, i) != FormByte(g, word, i)) return false;
    }
    return true;
}

// The forms of word that differ from every earlier one, as a bit set.
unsigned DistinctForms(std::span<const uint8_t> word) noexcept {
    unsigned forms = 0;
    for (std::size_t f = 0; f < WordRules::kMaxForms; ++f) {
        bool fresh = true;
        for (std::size_t g = 0; g < f && fresh; ++g) fresh = (forms & (1U << g)) == 0 || !SameForm(f, g, word);
        if (fresh) forms |= 1U << f;
    }
    return forms;
}

// Suffix s: "" (0), a digit (1-10), two digits (11-110), a year (111-191).
std::size_t WriteSuffix(std::size_t s, uint8_t* out) noexcept {
    auto digits = [out](unsigned value, std::size_t width) {
        for (std::size_t i = width; i-- > 0; value /= 10) out[i] = static_cast<uint8_t>('0' + value % 10);
        return width;
    };
    if (s == 0) return 0;
    if (s <= 10) return digits(static_cast<unsigned>(s - 1), 1);
    if (s <= 110) return digits(static_cast<unsigned>(s - 11), 2);
    return digits(static_cast<unsigned>(1950 + s - 111), 4);
}

}  // namespace

void WordRules::Clear() noexcept {
    for (SecureBytes& form : form_bytes_) {
        SecureWipe(form.data(), form.size());
        form.clear();
    }
    forms_ = 0;
}

void WordRules::SetWord(std::span<const uint8_t> word) {
    Clear();
    const unsigned forms = DistinctForms(word);
    for (std::size_t f = 0; f < kMaxForms; ++f) {
        if ((forms & (1U << f)) == 0) continue;
        SecureBytes& out = form_bytes_[forms_++];
        out.resize(word.size());
        for (std::size_t i = 0; i < word.size(); ++i) out[i] = FormByte(f, word, i);
    }
}

void WordRules::Emit(std::size_t i, CandidateBlock& block) const {
    const SecureBytes& form = form_bytes_[i / kSuffixes];
    uint8_t* out = block.Reserve(form.size() + 4);
    if (!form.empty()) std::memcpy(out, form.data(), form.size());
    block.Commit(form.size() + WriteSuffix(i % kSuffixes, out + form.size()));
}

std::size_t WordRules::CountVariants(std::span<const uint8_t> word) noexcept {
    const unsigned forms = DistinctForms(word);
    std::size_t count = 0;
    for (std::size_t f = 0; f < kMaxForms; ++f) count += (forms >> f) & 1U;
    return count * kSuffixes;
}

LineReader::LineReader(Stream& input) : input_(input), buffer_(kReadBytes) { line_.reserve(kMaxCandidateBytes + 1); }

LineReader::~LineReader() {
    SecureWipe(buffer_.data(), buffer_.size());
    SecureWipe(line_.data(), line_.size());
}

LineReader::Line LineReader::Next() {
    SecureWipe(line_.data(), line_.size());
    line_.clear();
    bool overlong = overlong_;
    bool any = overlong_;
    overlong_ = false;
    std::size_t passed_over = 0;
    for (;;) {
        if (at_ == used_) {
            if (ended_) break;
            if (overlong && passed_over >= kPassOverBytes) {
                overlong_ = true;
                return Line::kPending;
            }
            const std::ptrdiff_t got = input_.Read(buffer_.data(), buffer_.size());
            if (got < 0) throw EStreamError(kStreamReadError);
            used_ = static_cast<std::size_t>(got);
            at_ = 0;
            if (got == 0) {
                ended_ = true;
                break;
            }
        }
        any = true;
        const uint8_t* begin = buffer_.data() + at_;
        const std::size_t left = used_ - at_;
        const auto* newline = static_cast<const uint8_t*>(std::memchr(begin, '\n', left));
        const std::size_t take = newline != nullptr ? static_cast<std::size_t>(newline - begin) : left;
        // One byte beyond the limit is kept, so a CR after a line of exactly the limit still fits.
        if (!overlong && line_.size() + take <= kMaxCandidateBytes + 1) {
            line_.insert(line_.end(), begin, begin + take);
        } else {
            overlong = true;
            passed_over += take;
        }
        at_ += take;
        if (newline != nullptr) {
            ++at_;
            break;
        }
    }
    if (!any) return Line::kEnd;
    if (!overlong && !line_.empty() && line_.back() == '\r') line_.pop_back();
    if (overlong || line_.size() > kMaxCandidateBytes) {
        SecureWipe(line_.data(), line_.size());
        line_.clear();
        return Line::kOverlong;
    }
    return Line::kWord;
}

WordlistCandidates::WordlistCandidates(std::unique_ptr<Stream> input, bool rules, std::optional<uint64_t> total)
    : input_(std::move(input)), lines_(*input_), rules_(rules), total_(total) {}

LineReader::Line WordlistCandidates::NextLine() {
    const LineReader::Line line = lines_.Next();
    if (line == LineReader::Line::kOverlong) ++overlong_;
    return line;
}

bool WordlistCandidates::Fill(CandidateBlock& block, std::size_t max) {
    block.Clear();
    block.first_position = position_;
    while (block.Count() < max && block.HasRoom()) {
        if (next_variant_ < word_rules_.Variants()) {
            word_rules_.Emit(next_variant_++, block);
            ++block.positions;
            if (next_variant_ == word_rules_.Variants()) word_rules_.Clear();
            continue;
        }
        const LineReader::Line line = NextLine();
        if (line == LineReader::Line::kEnd) break;
        // Back to the caller, which may be stopping; the line goes on at the next call.
        if (line == LineReader::Line::kPending) {
            position_ += block.positions;
            return true;
        }
        ++block.positions;
        if (line == LineReader::Line::kOverlong) continue;
        if (rules_) {
            // The word's positions are its variants: the first is counted as it comes out.
            --block.positions;
            word_rules_.SetWord(lines_.Bytes());
            next_variant_ = 0;
        } else {
            block.Add(lines_.Bytes());
        }
    }
    position_ += block.positions;
    return block.positions > 0;
}

void WordlistCandidates::Skip(uint64_t n) {
    while (n > 0) {
        if (next_variant_ < word_rules_.Variants()) {
            const uint64_t step = std::min<uint64_t>(n, word_rules_.Variants() - next_variant_);
            next_variant_ += static_cast<std::size_t>(step);
            n -= step;
            position_ += step;
            if (next_variant_ == word_rules_.Variants()) word_rules_.Clear();
            continue;
        }
        const LineReader::Line line = NextLine();
        if (line == LineReader::Line::kEnd) return;
        if (line == LineReader::Line::kPending) continue;
        if (rules_ && line == LineReader::Line::kWord) {
            word_rules_.SetWord(lines_.Bytes());
            next_variant_ = 0;
            continue;
        }
        --n;
        ++position_;
    }
}

std::optional<uint64_t> CountWordlistCandidates(Stream& input, bool rules, const std::atomic<bool>* stop) {
    LineReader lines(input);
    uint64_t count = 0;
    uint64_t seen = 0;
    for (LineReader::Line line = lines.Next(); line != LineReader::Line::kEnd; line = lines.Next()) {
        if (line == LineReader::Line::kPending) {
            if (stop != nullptr && stop->load(std::memory_order_relaxed)) return std::nullopt;
            continue;
        }
        count += rules && line == LineReader::Line::kWord ? WordRules::CountVariants(lines.Bytes()) : 1;
        if (stop != nullptr && (++seen & 0xFFFF) == 0 && stop->load(std::memory_order_relaxed)) return std::nullopt;
    }
    return count;
}

}  // namespace vorrel
