#include "search/CandidatesWordlist.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "framework/Cipher.h"

namespace vorrel {

namespace {

// Bytes a join copies in one fixed-size store.
constexpr std::size_t kJoinPad = 32;
// The source's buffer, filled by one read.
constexpr std::size_t kReadBytes = std::size_t{256} << 10;
// A piece ends at the last line break within a share of this many bytes: each worker keeps one. Large
// pieces take the contended hand-out lock less often (64 KiB ones ran a third slower on 15 threads than
// 256 KiB ones); many workers get smaller ones.
constexpr std::size_t kPiecesBytes = std::size_t{8} << 20;
constexpr std::size_t kSmallestPiece = std::size_t{64} << 10;
// Bytes of an overlong line passed over in one call before Advance hands back control.
constexpr std::size_t kPassOverBytes = std::size_t{1} << 20;
// A partial line longer than this is an overlong one whatever follows (a CR may still come).
constexpr std::size_t kLongestKeptLine = kMaxCandidateBytes + 1;

int HexDigit(uint8_t c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') return (c | 0x20) - 'a' + 10;
    return -1;
}

// A line "$HEX[...]" with an even number of hex digits in either case, decoded into room (which has
// kMaxCandidateBytes); false for any other line, which then stands as it is.
bool HexLine(const uint8_t* begin, std::size_t length, uint8_t* room, std::size_t& decoded) noexcept {
    constexpr std::string_view kOpen = "$HEX[";
    if (length < kOpen.size() + 1 || std::memcmp(begin, kOpen.data(), kOpen.size()) != 0 || begin[length - 1] != ']')
        return false;
    const std::size_t digits = length - kOpen.size() - 1;
    if (digits % 2 != 0 || digits / 2 > kMaxCandidateBytes) return false;
    const uint8_t* hex = begin + kOpen.size();
    for (std::size_t i = 0; i < digits; ++i) {
        if (HexDigit(hex[i]) < 0) return false;
    }
    for (std::size_t i = 0; i < digits / 2; ++i)
        room[i] = static_cast<uint8_t>(HexDigit(hex[2 * i]) << 4 | HexDigit(hex[2 * i + 1]));
    decoded = digits / 2;
    return true;
}

// The line's bytes without a final CR, false when they are too many to use. With hex_room, a "$HEX[...]"
// line is its decoded bytes, written there.
bool UsableLine(const uint8_t* begin, std::size_t length, std::size_t longest, std::span<const uint8_t>& word,
                uint8_t* hex_room = nullptr) noexcept {
    if (length > 0 && begin[length - 1] == '\r') --length;
    std::size_t decoded = 0;
    if (hex_room != nullptr && HexLine(begin, length, hex_room, decoded)) {
        if (decoded > longest) return false;
        word = {hex_room, decoded};
        return true;
    }
    if (length > longest) return false;
    word = {begin, length};
    return true;
}

#if defined(__GNUC__) || defined(__clang__)
using Bytes16 [[gnu::vector_size(16)]] = signed char;
#endif

// Line feeds in n bytes, 16 at a time where the compiler has vectors: the hand-out counts every line of
// a wordlist under its lock.
std::size_t CountLineFeeds(const uint8_t* p, std::size_t n) noexcept {
    std::size_t count = 0;
    std::size_t i = 0;
#if defined(__GNUC__) || defined(__clang__)
    const Bytes16 lf = {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10};
    while (n - i >= 16) {
        // Each lane counts up to 127 before it is added up, so it never overflows.
        Bytes16 lanes = {};
        const std::size_t rounds = std::min<std::size_t>((n - i) / 16, 127);
        for (std::size_t r = 0; r < rounds; ++r, i += 16) {
            Bytes16 v;
            std::memcpy(&v, p + i, sizeof(v));
            lanes -= v == lf;
        }
        for (int k = 0; k < 16; ++k) count += static_cast<std::size_t>(lanes[k]);
    }
#endif
    for (; i < n; ++i) count += p[i] == '\n' ? 1 : 0;
    return count;
}

// The bytes of the first lines of p[0, n) that make at most max positions (one line at least), n ending in a
// line break or the input; positions says how many they make.
std::size_t CutLines(const uint8_t* p, std::size_t n, uint64_t max, const WordVariation& variation,
                     uint64_t& positions) noexcept {
    positions = 0;
    if (!variation.Varies()) {
        // Counted 4 KiB at a time; only the stretch where max falls is walked line by line.
        constexpr std::size_t kStretch = 4096;
        std::size_t at = 0;
        while (at < n) {
            const std::size_t stretch = std::min(kStretch, n - at);
            const std::size_t feeds = CountLineFeeds(p + at, stretch);
            // The input's last line may end without a line break: it counts as one.
            const bool last = at + stretch == n;
            const std::size_t lines = feeds + (last && p[n - 1] != '\n' ? 1 : 0);
            // Taken whole only while more lines are wanted after it: a stretch ends inside a line.
            if (positions + lines < max || (last && positions + lines <= max)) {
                positions += lines;
                at += stretch;
                continue;
            }
            while (positions < max) {
                const auto* lf = static_cast<const uint8_t*>(std::memchr(p + at, '\n', n - at));
                at = lf != nullptr ? static_cast<std::size_t>(lf - p) + 1 : n;
                ++positions;
            }
            return at;
        }
        return n;
    }
    std::size_t at = 0;
    // Only the built-in set's count reads a word's bytes.
    std::array<uint8_t, kMaxCandidateBytes> hex_room;
    uint8_t* const room = variation.hex_lines ? hex_room.data() : nullptr;
    bool decoded = false;
    while (at < n && (positions < max || positions == 0)) {
        const auto* lf = static_cast<const uint8_t*>(std::memchr(p + at, '\n', n - at));
        const std::size_t length = lf != nullptr ? static_cast<std::size_t>(lf - p) - at : n - at;
        std::span<const uint8_t> word;
        const bool usable = UsableLine(p + at, length, variation.LongestWord(), word, room);
        decoded = decoded || (usable && word.data() == room);
        positions += usable ? variation.Count(word) : 1;
        at += length + (lf != nullptr ? 1 : 0);
    }
    if (decoded) SecureWipe(hex_room.data(), hex_room.size());
    return at;
}

// The stream of a caller that keeps it.
class BorrowedStream final : public Stream {
public:
    explicit BorrowedStream(Stream& stream) : stream_(stream) {}
    std::ptrdiff_t Read(uint8_t* buffer, std::size_t n) override { return stream_.Read(buffer, n); }
    std::size_t Write(const uint8_t* buffer, std::size_t n) override { return stream_.Write(buffer, n); }
    int64_t Size() const override { return stream_.Size(); }

private:
    Stream& stream_;
};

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

std::shared_ptr<WordJoin> WordJoin::FromMask(std::vector<std::vector<uint8_t>> positions, const MaskLengths& lengths) {
    std::shared_ptr<WordJoin> join(new WordJoin());
    if (positions.empty()) throw std::invalid_argument("the mask is empty");
    if (positions.size() > kRuleMaxWord) throw std::invalid_argument("the mask is longer than 256 positions");
    join->first_length_ = positions.size();
    if (lengths.increment) {
        // As a mask alone takes them: lengths past the mask's are its own.
        const std::size_t last = lengths.max == 0 ? positions.size() : std::min(lengths.max, positions.size());
        join->first_length_ = std::min(std::max<std::size_t>(lengths.min, 1), last);
        positions.resize(last);
    }
    uint64_t items = 1;
    for (std::size_t p = 0; p < positions.size(); ++p) {
        if (items > ~uint64_t{0} / std::max<std::size_t>(positions[p].size(), 1))
            throw std::invalid_argument("the mask has more than 2^64 - 1 candidates");
        items *= positions[p].size();
        if (p + 1 < join->first_length_) continue;
        if (join->count_ > ~uint64_t{0} - items)
            throw std::invalid_argument("the mask has more than 2^64 - 1 candidates");
        join->count_ += items;
        join->length_counts_.push_back(items);
    }
    join->positions_ = std::move(positions);
    return join;
}

std::size_t WordJoin::ItemLength(uint64_t& j) const noexcept {
    std::size_t length = first_length_;
    for (const uint64_t items : length_counts_) {
        if (j < items) break;
        j -= items;
        ++length;
    }
    return length;
}

std::shared_ptr<WordJoin> WordJoin::FromLines(std::string_view text, bool hex_lines) {
    std::shared_ptr<WordJoin> join(new WordJoin());
    join->lines_.reserve(text.size() + kJoinPad);  // never regrown: no unwiped copy
    std::array<uint8_t, kMaxCandidateBytes> hex_room;
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        const std::string_view line = text.substr(0, lf);
        text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
        std::span<const uint8_t> word;
        if (!UsableLine(reinterpret_cast<const uint8_t*>(line.data()), line.size(), kRuleMaxWord, word,
                        hex_lines ? hex_room.data() : nullptr))
            continue;
        join->lines_.insert(join->lines_.end(), word.begin(), word.end());
        join->ends_.push_back(join->lines_.size());
    }
    SecureWipe(hex_room.data(), hex_room.size());
    join->count_ = join->ends_.size();
    join->lines_.insert(join->lines_.end(), kJoinPad, 0);  // past the last line, for EmitRun's fixed-size stores
    return join;
}

WordJoin::~WordJoin() { SecureWipe(lines_.data(), lines_.size()); }

std::size_t WordJoin::Emit(uint64_t j, std::span<const uint8_t> word, uint8_t* out) const noexcept {
    // The word and the item are each made in a rule's room past the candidate's, then joined at out.
    uint8_t* word_at = out + kRuleBufferBytes;
    uint8_t* item_at = word_at + kRuleBufferBytes;
    if (!word.empty()) std::memcpy(word_at, word.data(), word.size());
    std::size_t item_size = 0;
    if (positions_.empty()) {
        const auto index = static_cast<std::size_t>(j);
        const std::size_t begin = index == 0 ? 0 : ends_[index - 1];
        item_size = ends_[index] - begin;
        if (item_size > 0) std::memcpy(item_at, lines_.data() + begin, item_size);
    } else {
        item_size = ItemLength(j);
        for (std::size_t p = item_size; p-- > 0;) {
            const std::vector<uint8_t>& bytes = positions_[p];
            item_at[p] = bytes[static_cast<std::size_t>(j % bytes.size())];
            j /= bytes.size();
        }
    }
    const bool word_left = !item_first;
    const std::size_t word_size = ApplyRule(word_left ? left : right, word_at, word.size());
    item_size = ApplyRule(word_left ? right : left, item_at, item_size);
    const uint8_t* first = word_left ? word_at : item_at;
    const uint8_t* second = word_left ? item_at : word_at;
    const std::size_t first_size = word_left ? word_size : item_size;
    const std::size_t second_size = word_left ? item_size : word_size;
    if (first_size > 0) std::memcpy(out, first, first_size);
    if (second_size > 0) std::memcpy(out + first_size, second, second_size);
    // As hashcat: two words, or a mask and a word, are cut at its longest word; a word and a mask stay whole.
    const bool cut = positions_.empty() || item_first;
    return cut ? std::min(first_size + second_size, kRuleMaxWord) : first_size + second_size;
}

namespace {

// A rule that leaves every word as it is.
bool Unchanging(const Rule& rule) noexcept {
    return std::all_of(rule.functions.begin(), rule.functions.end(),
                       [](const RuleFunction& f) { return f.name == ':'; });
}

}  // namespace

uint64_t WordJoin::EmitRun(uint64_t first, uint64_t n, std::span<const uint8_t> word, CandidateBlock& block) const {
    const bool plain = Unchanging(left) && Unchanging(right);
    // As Emit: a mask and a word past kRuleMaxWord bytes are cut, which the run does not do.
    if (plain && !positions_.empty() && !(item_first && word.size() + positions_.size() > kRuleMaxWord))
        return EmitMaskRun(first, n, word, block);
    uint64_t made = 0;
    if (plain && positions_.empty()) {
        // Two words side by side: each short one as one fixed-size store, from the word's padded copy and from
        // the lines, which end in kJoinPad bytes of padding; the bytes past it are the block's scratch.
        std::array<uint8_t, kRuleMaxWord + kJoinPad> padded{};
        if (!word.empty()) std::memcpy(padded.data(), word.data(), word.size());
        const auto put = [](uint8_t* out, const uint8_t* from, std::size_t size) {
            if (size <= kJoinPad) {
                std::memcpy(out, from, kJoinPad);
            } else {
                std::memcpy(out, from, size);
            }
        };
        for (; made < n && block.HasRoom(); ++made) {
            const auto index = static_cast<std::size_t>(first + made);
            const std::size_t begin = index == 0 ? 0 : ends_[index - 1];
            const std::size_t item_size = ends_[index] - begin;
            const std::size_t size = word.size() + item_size;
            uint8_t* out = block.ReserveScratch(size + kJoinPad);
            if (item_first) {
                put(out, lines_.data() + begin, item_size);
                put(out + item_size, padded.data(), word.size());
            } else {
                put(out, padded.data(), word.size());
                put(out + word.size(), lines_.data() + begin, item_size);
            }
            block.Commit(std::min(size, kRuleMaxWord));
        }
        SecureWipe(padded.data(), padded.size());
        return made;
    }
    for (; made < n && block.HasRoom(); ++made) {
        uint8_t* out = block.ReserveScratch(kEmitBytes);
        block.Commit(Emit(first + made, word, out));
    }
    return made;
}

uint64_t WordJoin::EmitMaskRun(uint64_t first, uint64_t n, std::span<const uint8_t> word, CandidateBlock& block) const {
    uint64_t made = 0;
    while (made < n) {
        uint64_t j = first + made;
        const std::size_t length = ItemLength(j);
        const uint64_t want = std::min(n - made, length_counts_[length - first_length_] - j);
        const uint64_t got = EmitMaskRunOfLength(length, j, want, word, block);
        made += got;
        if (got < want) break;  // the block is full
    }
    return made;
}

uint64_t WordJoin::EmitMaskRunOfLength(std::size_t length, uint64_t j, uint64_t n, std::span<const uint8_t> word,
                                       CandidateBlock& block) const {
    const std::size_t item_size = length;
    const std::size_t size = word.size() + item_size;
    const std::size_t item_at = item_first ? 0 : word.size();
    const std::size_t last = item_size - 1;
    // The candidate being made, with the block's slack past it for the run's fixed-size stores, and the
    // odometer that spells its item.
    std::array<uint8_t, kRuleMaxWord + kRuleMaxWord + CandidateBlock::kRunSlack> row{};
    std::array<std::size_t, kRuleMaxWord> digits{};
    for (std::size_t p = item_size; p-- > 0; j /= positions_[p].size())
        digits[p] = static_cast<std::size_t>(j % positions_[p].size());
    if (!word.empty()) std::memcpy(row.data() + (item_first ? item_size : 0), word.data(), word.size());
    uint64_t made = 0;
    std::size_t stale = 0;  // positions from here on are not yet spelled in row
    while (made < n) {
        for (std::size_t p = stale; p < item_size; ++p) row[item_at + p] = positions_[p][digits[p]];
        const std::vector<uint8_t>& last_bytes = positions_[last];
        const std::size_t digit = digits[last];
        const auto run =
            static_cast<std::size_t>(std::min<uint64_t>({last_bytes.size() - digit, n - made, block.RoomFor(size)}));
        if (run == 0) break;
        block.AddRun(row.data(), size, item_at + last, last_bytes.data() + digit, run);
        made += run;
        // The odometer steps past the run's last item: the positions from stale on change.
        digits[last] = 0;
        stale = last;
        for (std::size_t p = last; p-- > 0;) {
            stale = p;
            if (++digits[p] < positions_[p].size()) break;
            digits[p] = 0;
        }
    }
    SecureWipe(row.data(), row.size());
    SecureWipe(digits.data(), sizeof(digits));
    return made;
}

void WordRules::Clear() noexcept {
    for (SecureBytes& form : form_bytes_) {
        SecureWipe(form.data(), form.size());
        form.clear();
    }
    // A rule writes below the longest of its word and its result, at most kRuleMaxWord bytes.
    for (std::size_t r = 0; r < first_cached_; ++r)
        SecureWipe(first_results_.data() + r * kRuleBufferBytes, kRuleMaxWord);
    first_cached_ = 0;
    forms_ = 0;
    variants_ = 0;
}

void WordRules::SetWord(std::span<const uint8_t> word) {
    Clear();
    if (rules_ != nullptr || join_ != nullptr) {
        form_bytes_[0].assign(word.begin(), word.end());
        forms_ = 1;
        variants_ = rules_ != nullptr ? rules_->Count() : join_->Count();
        if (rules_ == nullptr || rules_->Files() < 2 || rules_->FileRules()[0].size() > kCachedRules) return;
        const std::vector<Rule>& first = rules_->FileRules()[0];
        // Grown once, for the first word: no allocation per word after it.
        if (first_results_.size() < first.size() * kRuleBufferBytes)
            first_results_.resize(first.size() * kRuleBufferBytes);
        if (first_lengths_.size() < first.size()) first_lengths_.resize(first.size());
        for (; first_cached_ < first.size(); ++first_cached_) {
            uint8_t* slot = first_results_.data() + first_cached_ * kRuleBufferBytes;
            if (!word.empty()) std::memcpy(slot, word.data(), word.size());
            first_lengths_[first_cached_] = ApplyRule(first[first_cached_], slot, word.size());
        }
        return;
    }
    const unsigned forms = DistinctForms(word);
    for (std::size_t f = 0; f < kMaxForms; ++f) {
        if ((forms & (1U << f)) == 0) continue;
        SecureBytes& out = form_bytes_[forms_++];
        out.resize(word.size());
        for (std::size_t i = 0; i < word.size(); ++i) out[i] = FormByte(f, word, i);
    }
    variants_ = forms_ * kSuffixes;
}

uint64_t WordRules::EmitRun(uint64_t first, uint64_t n, CandidateBlock& block) const {
    const std::span<const uint8_t> word(form_bytes_[0].data(), form_bytes_[0].size());
    if (join_ != nullptr) return join_->EmitRun(first, n, word, block);
    uint64_t made = 0;
    if (rules_ != nullptr) {
        const std::vector<std::vector<Rule>>& files = rules_->FileRules();
        // Each file's index in an odometer, the first file's changing fastest, rather than divisions per
        // candidate; a set of more files than it holds goes through Apply.
        constexpr std::size_t kOdometerFiles = 8;
        if (files.size() > kOdometerFiles) {
            for (; made < n && block.HasRoom(); ++made) {
                uint8_t* out = block.ReserveScratch(kRuleBufferBytes);
                if (!word.empty()) std::memcpy(out, word.data(), word.size());
                block.Commit(rules_->Apply(first + made, out, word.size()));
            }
            return made;
        }
        std::array<std::size_t, kOdometerFiles> digits{};
        uint64_t j = first;
        for (std::size_t f = 0; f < files.size(); j /= files[f].size(), ++f)
            digits[f] = static_cast<std::size_t>(j % files[f].size());
        const std::size_t cached = first_cached_ > 0 ? 1 : 0;  // files whose rules are applied already
        for (; made < n && block.HasRoom(); ++made) {
            uint8_t* out = block.ReserveScratch(kRuleBufferBytes);
            std::size_t length = word.size();
            const uint8_t* from = word.data();
            if (cached > 0) {
                length = first_lengths_[digits[0]];
                from = first_results_.data() + digits[0] * kRuleBufferBytes;
            }
            // A short one as one fixed-size store: its room, and the slot's, hold the bytes past it.
            if (cached > 0 && length <= 32) {
                std::memcpy(out, from, 32);
            } else if (length > 0) {
                std::memcpy(out, from, length);
            }
            for (std::size_t f = cached; f < files.size(); ++f) length = ApplyRule(files[f][digits[f]], out, length);
            block.Commit(length);
            for (std::size_t f = 0; f < files.size() && ++digits[f] == files[f].size(); ++f) digits[f] = 0;
        }
        return made;
    }
    for (; made < n && block.HasRoom(); ++made) {
        const uint64_t i = first + made;
        const SecureBytes& form = form_bytes_[static_cast<std::size_t>(i / kSuffixes)];
        uint8_t* out = block.Reserve(form.size() + 4);
        if (!form.empty()) std::memcpy(out, form.data(), form.size());
        block.Commit(form.size() + WriteSuffix(static_cast<std::size_t>(i % kSuffixes), out + form.size()));
    }
    return made;
}

uint64_t WordVariation::Count(std::span<const uint8_t> word) const noexcept {
    if (rules) return rules->Count();
    if (join) return join->Count();
    return builtin ? WordRules::CountVariants(word) : 1;
}

std::size_t WordRules::CountVariants(std::span<const uint8_t> word) noexcept {
    const unsigned forms = DistinctForms(word);
    std::size_t count = 0;
    for (std::size_t f = 0; f < kMaxForms; ++f) count += (forms >> f) & 1U;
    return count * kSuffixes;
}

void WordRules::Swap(WordRules& other) noexcept {
    for (std::size_t f = 0; f < kMaxForms; ++f) form_bytes_[f].swap(other.form_bytes_[f]);
    first_results_.swap(other.first_results_);
    first_lengths_.swap(other.first_lengths_);
    std::swap(first_cached_, other.first_cached_);
    std::swap(forms_, other.forms_);
    std::swap(variants_, other.variants_);
    std::swap(rules_, other.rules_);
    std::swap(join_, other.join_);
}

void WordlistPiece::Reset(uint64_t position) noexcept {
    SecureWipe(bytes_.data(), size_);
    SecureWipe(hex_word_.data(), hex_word_.size());
    size_ = 0;
    at_ = 0;
    leading_ = 0;
    left_ = 0;
    word_rules_.Clear();
    next_variant_ = 0;
    position_ = position;
}

void WordlistPiece::Swap(WordlistPiece& other) noexcept {
    bytes_.swap(other.bytes_);
    hex_word_.swap(other.hex_word_);
    std::swap(size_, other.size_);
    std::swap(at_, other.at_);
    std::swap(leading_, other.leading_);
    std::swap(left_, other.left_);
    word_rules_.Swap(other.word_rules_);
    std::swap(next_variant_, other.next_variant_);
    std::swap(position_, other.position_);
}

WordlistPiece::Kind WordlistPiece::Peek(std::span<const uint8_t>& word, std::size_t& end) const noexcept {
    if (at_ >= size_) return Kind::kNone;
    const uint8_t* begin = bytes_.data() + at_;
    const auto* lf = static_cast<const uint8_t*>(std::memchr(begin, '\n', size_ - at_));
    const std::size_t length = lf != nullptr ? static_cast<std::size_t>(lf - begin) : size_ - at_;
    end = at_ + length + (lf != nullptr ? 1 : 0);
    uint8_t* const room = hex_word_.empty() ? nullptr : hex_word_.data();
    return UsableLine(begin, length, variation_.LongestWord(), word, room) ? Kind::kWord : Kind::kOverlong;
}

bool WordlistPiece::Append(CandidateBlock& block, std::size_t max) {
    for (;;) {
        if (next_variant_ < word_rules_.Variants()) {
            if (block.Count() >= max || !block.HasRoom()) return false;
            const uint64_t made = word_rules_.EmitRun(
                next_variant_, std::min<uint64_t>(word_rules_.Variants() - next_variant_, max - block.Count()), block);
            next_variant_ += made;
            block.positions += made;
            left_ -= made;
            position_ += made;
            if (next_variant_ == word_rules_.Variants()) word_rules_.Clear();
            continue;
        }
        std::span<const uint8_t> word;
        std::size_t end = at_;
        const Kind kind = leading_ > 0 ? Kind::kOverlong : Peek(word, end);
        if (kind == Kind::kNone) return true;
        if (kind == Kind::kOverlong) {
            const uint64_t n = leading_ > 0 ? leading_ : 1;
            if (leading_ == 0) overlong_->fetch_add(1, std::memory_order_relaxed);
            leading_ = 0;
            at_ = end;
            block.positions += n;
            left_ -= n;
            position_ += n;
            if (block.Count() > 0) return false;
            continue;
        }
        // A block of passed-over lines alone, so the next candidate starts a block at its own position.
        if ((block.Count() == 0 && block.positions > 0) || block.Count() >= max || !block.HasRoom()) return false;
        at_ = end;
        if (variation_.Varies()) {
            // The word's positions are its variants: each is counted as it comes out.
            word_rules_.SetWord(word);
            next_variant_ = 0;
        } else {
            block.Add(word);
            ++block.positions;
            --left_;
            ++position_;
        }
    }
}

bool WordlistPiece::Fill(CandidateBlock& block, std::size_t max) {
    block.Clear();
    block.first_position = position_;
    (void)Append(block, max);
    return block.positions > 0;
}

void WordlistPiece::Skip(uint64_t n) {
    n = std::min(n, left_);
    left_ -= n;
    position_ += n;
    while (n > 0) {
        if (next_variant_ < word_rules_.Variants()) {
            const uint64_t step = std::min<uint64_t>(n, word_rules_.Variants() - next_variant_);
            next_variant_ += step;
            n -= step;
            if (next_variant_ == word_rules_.Variants()) word_rules_.Clear();
            continue;
        }
        if (leading_ > 0) {
            const uint64_t step = std::min(n, leading_);
            leading_ -= step;
            n -= step;
            continue;
        }
        std::span<const uint8_t> word;
        std::size_t end = at_;
        const Kind kind = Peek(word, end);
        if (kind == Kind::kNone) return;
        at_ = end;
        if (kind == Kind::kOverlong) overlong_->fetch_add(1, std::memory_order_relaxed);
        const uint64_t positions = kind == Kind::kWord ? variation_.Count(word) : 1;
        if (positions <= n) {
            n -= positions;
            continue;
        }
        word_rules_.SetWord(word);
        next_variant_ = n;
        n = 0;
    }
}

WordlistCandidates::WordlistCandidates(std::unique_ptr<Stream> input, WordVariation variation,
                                       std::optional<uint64_t> total)
    : input_(std::move(input)),
      variation_(std::move(variation)),
      total_(total),
      buffer_(kReadBytes),
      own_(variation_, &overlong_) {}

WordlistCandidates::~WordlistCandidates() { SecureWipe(buffer_.data(), used_); }

WordlistCandidates::Read WordlistCandidates::Refill() {
    // The unread tail, at most one partial line, goes to the front.
    const std::size_t old_used = used_;
    const std::size_t tail = used_ - at_;
    if (at_ > 0 && tail > 0) std::memmove(buffer_.data(), buffer_.data() + at_, tail);
    at_ = 0;
    used_ = tail;
    const std::ptrdiff_t got = input_->Read(buffer_.data() + used_, buffer_.size() - used_);
    if (got < 0) {
        SecureWipe(buffer_.data() + used_, old_used - used_);
        if (stop_ && stop_()) return Read::kStopped;
        throw EStreamError(kStreamReadError);
    }
    used_ += static_cast<std::size_t>(got);
    // What a short read did not overwrite was handed out already.
    if (used_ < old_used) SecureWipe(buffer_.data() + used_, old_used - used_);
    if (got == 0) {
        ended_ = true;
        return Read::kEnd;
    }
    return Read::kMore;
}

bool WordlistCandidates::Advance(WordlistPiece* piece, uint64_t max, uint64_t& positions) {
    if (piece != nullptr) piece->Reset(taken_);
    const std::size_t piece_bytes = std::clamp(
        kPiecesBytes / std::max<std::size_t>(pieces_.load(std::memory_order_relaxed), 1), kSmallestPiece, kReadBytes);
    uint64_t count = 0;
    std::size_t passed_over = 0;
    for (;;) {
        if (passing_over_) {
            const auto* lf = static_cast<const uint8_t*>(std::memchr(buffer_.data() + at_, '\n', used_ - at_));
            passed_over += (lf != nullptr ? static_cast<std::size_t>(lf - buffer_.data()) : used_) - at_;
            at_ = lf != nullptr ? static_cast<std::size_t>(lf - buffer_.data()) + 1 : used_;
            if (lf == nullptr && !ended_) {
                // A line without end (a device that never sends LF) never holds the caller for long.
                if (passed_over >= kPassOverBytes || Refill() == Read::kStopped) break;
                continue;
            }
            passing_over_ = false;
            overlong_.fetch_add(1, std::memory_order_relaxed);
            count = 1;
            if (piece != nullptr) piece->leading_ = 1;
        }
        const std::size_t left = used_ - at_;
        std::size_t lines_end = 0;
        // Just past the last line feed within a piece's share; none there means a line too long to keep.
        std::size_t last = std::min(left, piece_bytes);
        while (last > 0 && buffer_[at_ + last - 1] != '\n') --last;
        if (last > 0) {
            lines_end = at_ + last;
        } else if (ended_) {
            if (left == 0) break;
            lines_end = used_;  // the last line, without a line break
        } else if (left > kLongestKeptLine) {
            passing_over_ = true;
            continue;
        } else if (count > 0) {
            break;  // the end of a passed-over line, handed out alone
        } else {
            if (Refill() == Read::kStopped) break;
            continue;
        }
        uint64_t lines = 0;
        const std::size_t cut =
            at_ + CutLines(buffer_.data() + at_, lines_end - at_, max > count ? max - count : 1, variation_, lines);
        if (piece != nullptr) {
            if (piece->bytes_.size() < cut - at_) piece->bytes_.resize(std::max(cut - at_, piece_bytes));
            std::memcpy(piece->bytes_.data(), buffer_.data() + at_, cut - at_);
            piece->size_ = cut - at_;
        }
        at_ = cut;
        count += lines;
        break;
    }
    taken_ += count;
    positions = count;
    if (piece != nullptr) piece->left_ = count;
    return count > 0 || !(ended_ && at_ == used_ && !passing_over_);
}

std::unique_ptr<CandidateStream> WordlistCandidates::NewPiece() const {
    pieces_.fetch_add(1, std::memory_order_relaxed);
    return std::make_unique<WordlistPiece>(variation_, &overlong_);
}

bool WordlistCandidates::Take(CandidateStream& piece, uint64_t max, uint64_t& positions) {
    auto& target = dynamic_cast<WordlistPiece&>(piece);
    if (own_.Left() > 0) {
        // The rest of the word a skip stopped inside comes first.
        target.Reset(0);
        target.Swap(own_);
        positions = target.Left();
        taken_ = target.Position() + positions;
        position_ = taken_;
        return true;
    }
    const bool more = Advance(&target, std::max<uint64_t>(max, 1), positions);
    position_ = taken_;
    return more;
}

bool WordlistCandidates::Fill(CandidateBlock& block, std::size_t max) {
    block.Clear();
    block.first_position = position_;
    bool more = true;
    for (;;) {
        if (own_.Left() > 0 && !own_.Append(block, max)) break;
        if (block.Count() >= max || !block.HasRoom()) break;
        uint64_t got = 0;
        more = Advance(&own_, std::max<std::size_t>(max - block.Count(), 1), got);
        if (!more || got == 0) break;
    }
    position_ = block.first_position + block.positions;
    return block.positions > 0 || more;
}

bool WordlistCandidates::Skip(uint64_t n, const std::function<bool()>* stop) {
    for (;;) {
        const uint64_t step = std::min(n, own_.Left());
        own_.Skip(step);
        n -= step;
        position_ += step;
        if (n == 0) return true;
        if (stop != nullptr && *stop && (*stop)()) return false;
        uint64_t got = 0;
        if (!Advance(&own_, n, got)) return true;  // fewer than n in all
    }
}

std::optional<uint64_t> CountWordlistCandidates(Stream& input, const WordVariation& variation,
                                                const std::atomic<bool>* stop) {
    WordlistCandidates words(std::make_unique<BorrowedStream>(input), variation, std::nullopt);
    uint64_t count = 0;
    uint64_t positions = 0;
    while (words.Advance(nullptr, ~uint64_t{0}, positions)) {
        count += positions;
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) return std::nullopt;
    }
    return count;
}

}  // namespace vorrel
