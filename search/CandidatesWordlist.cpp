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
        join->longest_line_ = std::max(join->longest_line_, word.size());
    }
    SecureWipe(hex_room.data(), hex_room.size());
    join->count_ = join->ends_.size();
    join->lines_.insert(join->lines_.end(), kJoinPad, 0);  // past the last line, for EmitRun's fixed-size stores
    return join;
}

WordJoin::~WordJoin() {
    SecureWipe(lines_.data(), lines_.size());
    SecureWipe(ruled_lines_.data(), ruled_lines_.size());
}

namespace {

// A rule that leaves every word as it is.
bool Unchanging(const Rule& rule) noexcept {
    return std::all_of(rule.functions.begin(), rule.functions.end(),
                       [](const RuleFunction& f) { return f.name == ':'; });
}

// The second list's lines through a rule may take this much more than the lines themselves before they are
// left to be made per candidate (a rule that repeats each line nine times).
constexpr std::size_t kRuledLinesSpare = std::size_t{16} << 20;

// size bytes of from at out: a short one as one fixed-size store, from a buffer with kJoinPad bytes readable
// past it, into a block's scratch.
void Put(uint8_t* out, const uint8_t* from, std::size_t size) noexcept {
    if (size <= kJoinPad) {
        std::memcpy(out, from, kJoinPad);
    } else {
        std::memcpy(out, from, size);
    }
}

// Lines first .. first + n - 1 (ends as WordJoin keeps them) joined with the word at padded, into a bulk of a
// block; returns how many, out moved past them. Each candidate is cut at kRuleMaxWord bytes.
template <bool ItemFirst, std::size_t Width>
std::size_t JoinLines(const uint8_t* lines, const std::size_t* line_ends, std::size_t longest_line, std::size_t first,
                      std::size_t n, const uint8_t* padded, std::size_t word_size,
                      CandidateBlock::Bulk& bulk) noexcept {
    uint8_t* out = bulk.out;
    uint8_t* const base = bulk.base;
    const uint8_t* const limit = bulk.limit;
    std::size_t* const ends = bulk.ends;
    const std::size_t longest = std::max<std::size_t>(std::min(word_size + longest_line, kRuleMaxWord), 1);
    std::size_t begin = first == 0 ? 0 : line_ends[first - 1];
    std::size_t made = 0;
    while (made < n && out < limit) {
        // A stretch of candidates that all start below the limit, whatever their lengths: no check in it.
        const auto room = static_cast<std::size_t>(limit - out);
        const std::size_t stretch = made + std::min(n - made, (room + longest - 1) / longest);
        for (; made < stretch; ++made) {
            const std::size_t end = line_ends[first + made];
            const std::size_t item_size = end - begin;
            if constexpr (Width != 0) {
                // Both halves are at most Width bytes.
                std::memcpy(out, ItemFirst ? lines + begin : padded, Width);
                std::memcpy(out + (ItemFirst ? item_size : word_size), ItemFirst ? padded : lines + begin, Width);
            } else if (ItemFirst) {
                Put(out, lines + begin, item_size);
                Put(out + item_size, padded, word_size);
            } else {
                Put(out, padded, word_size);
                Put(out + word_size, lines + begin, item_size);
            }
            out += std::min(word_size + item_size, kRuleMaxWord);
            ends[made] = static_cast<std::size_t>(out - base);
            begin = end;
        }
    }
    bulk.out = out;
    return made;
}

}  // namespace

bool WordJoin::RuledLines(const Rule& rule) const {
    std::call_once(ruled_once_, [&] {
        ruled_by_ = rule.functions;
        const std::size_t most = 2 * lines_.size() + kRuledLinesSpare;
        ruled_lines_.reserve(lines_.size());
        ruled_ends_.reserve(ends_.size());
        std::array<uint8_t, kRuleBufferBytes> room{};
        std::size_t begin = 0;
        for (const std::size_t end : ends_) {
            if (end > begin) std::memcpy(room.data(), lines_.data() + begin, end - begin);
            const std::size_t size = ApplyRule(rule, room.data(), end - begin);
            begin = end;
            if (ruled_lines_.size() + size > most) break;
            ruled_lines_.insert(ruled_lines_.end(), room.begin(), room.begin() + static_cast<std::ptrdiff_t>(size));
            ruled_ends_.push_back(ruled_lines_.size());
            ruled_longest_ = std::max(ruled_longest_, size);
        }
        SecureWipe(room.data(), room.size());
        if (ruled_ends_.size() < ends_.size()) {
            SecureWipe(ruled_lines_.data(), ruled_lines_.size());
            ruled_lines_.clear();
            ruled_ends_.clear();
            return;
        }
        ruled_lines_.insert(ruled_lines_.end(), kJoinPad, 0);  // as lines_, for the fixed-size stores
        ruled_ = true;
    });
    return ruled_ && ruled_by_ == rule.functions;
}

std::size_t WordJoin::EmitOne(uint64_t j, std::span<const uint8_t> word, const Rule& item_rule, uint8_t* item,
                              uint8_t* out) const noexcept {
    std::size_t item_size = 0;
    if (positions_.empty()) {
        const auto index = static_cast<std::size_t>(j);
        const std::size_t begin = index == 0 ? 0 : ends_[index - 1];
        item_size = ends_[index] - begin;
        if (item_size > 0) std::memcpy(item, lines_.data() + begin, item_size);
    } else {
        item_size = ItemLength(j);
        for (std::size_t p = item_size; p-- > 0;) {
            const std::vector<uint8_t>& bytes = positions_[p];
            item[p] = bytes[static_cast<std::size_t>(j % bytes.size())];
            j /= bytes.size();
        }
    }
    item_size = ApplyRule(item_rule, item, item_size);
    const uint8_t* first = item_first ? item : word.data();
    const uint8_t* second = item_first ? word.data() : item;
    const std::size_t first_size = item_first ? item_size : word.size();
    const std::size_t second_size = item_first ? word.size() : item_size;
    if (first_size > 0) std::memcpy(out, first, first_size);
    if (second_size > 0) std::memcpy(out + first_size, second, second_size);
    // As hashcat: two words, or a mask and a word, are cut at its longest word; a word and a mask stay whole.
    const bool cut = positions_.empty() || item_first;
    return cut ? std::min(first_size + second_size, kRuleMaxWord) : first_size + second_size;
}

uint64_t WordJoin::EmitRun(uint64_t first, uint64_t n, std::span<const uint8_t> word, CandidateBlock& block) const {
    // The word through its rule once for all its items, padded for fixed-size stores of it.
    const Rule& word_rule = item_first ? right : left;
    const Rule& item_rule = item_first ? left : right;
    std::array<uint8_t, kRuleBufferBytes + kJoinPad> padded{};
    if (!word.empty()) std::memcpy(padded.data(), word.data(), word.size());
    const std::size_t word_size = ApplyRule(word_rule, padded.data(), word.size());
    const std::span<const uint8_t> ruled(padded.data(), word_size);
    const bool item_plain = Unchanging(item_rule);
    uint64_t made = 0;
    if (!positions_.empty() && item_plain && !(item_first && word_size + positions_.size() > kRuleMaxWord)) {
        // As EmitOne: a mask and a word past kRuleMaxWord bytes are cut, which the run does not do.
        made = EmitMaskRun(first, n, ruled, block);
    } else if (positions_.empty() && (item_plain || RuledLines(item_rule))) {
        // Two words side by side, the second list's lines through their rule made once for every word.
        const uint8_t* lines = item_plain ? lines_.data() : ruled_lines_.data();
        const std::size_t* line_ends = item_plain ? ends_.data() : ruled_ends_.data();
        CandidateBlock::Bulk bulk = block.BeginBulk(static_cast<std::size_t>(n), 2 * kRuleMaxWord + kJoinPad);
        const auto at = static_cast<std::size_t>(first);
        const auto count = static_cast<std::size_t>(n);
        const std::size_t longest = item_plain ? longest_line_ : ruled_longest_;
        const uint8_t* word_at = padded.data();
        if (word_size <= 16 && longest <= 16) {
            made = item_first ? JoinLines<true, 16>(lines, line_ends, longest, at, count, word_at, word_size, bulk)
                              : JoinLines<false, 16>(lines, line_ends, longest, at, count, word_at, word_size, bulk);
        } else {
            made = item_first ? JoinLines<true, 0>(lines, line_ends, longest, at, count, word_at, word_size, bulk)
                              : JoinLines<false, 0>(lines, line_ends, longest, at, count, word_at, word_size, bulk);
        }
        block.EndBulk(bulk, static_cast<std::size_t>(made), bulk.out);
    } else {
        // A rule on the mask's side: each item made and changed alone.
        std::array<uint8_t, kRuleBufferBytes> item{};
        CandidateBlock::Bulk bulk = block.BeginBulk(static_cast<std::size_t>(n), 2 * kRuleMaxWord);
        uint8_t* out = bulk.out;
        for (; made < n && out < bulk.limit; ++made) {
            out += EmitOne(first + made, ruled, item_rule, item.data(), out);
            bulk.ends[made] = static_cast<std::size_t>(out - bulk.base);
        }
        block.EndBulk(bulk, static_cast<std::size_t>(made), out);
        SecureWipe(item.data(), item.size());
    }
    SecureWipe(padded.data(), padded.size());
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
    // Only the bytes and digits in use are cleared and wiped: once per word, the whole arrays cost more than a
    // word's candidates of a short mask.
    std::array<uint8_t, kRuleMaxWord + kRuleMaxWord + CandidateBlock::kRunSlack> row;
    std::array<std::size_t, kRuleMaxWord> digits;
    const std::size_t row_bytes = size + CandidateBlock::kRunSlack;
    std::memset(row.data(), 0, row_bytes);
    for (std::size_t p = item_size; p-- > 0; j /= positions_[p].size())
        digits[p] = static_cast<std::size_t>(j % positions_[p].size());
    if (!word.empty()) std::memcpy(row.data() + (item_first ? item_size : 0), word.data(), word.size());
    // Every candidate has size bytes: the block takes RoomFor(size) of them, written in runs into one bulk.
    CandidateBlock::Bulk bulk = block.BeginBulk(static_cast<std::size_t>(n), size + CandidateBlock::kRunSlack);
    const auto room = static_cast<std::size_t>(bulk.limit > bulk.out ? bulk.limit - bulk.out : 0);
    const uint64_t fit = std::min<uint64_t>(n, (room + size - 1) / size);
    uint8_t* out = bulk.out;
    uint64_t made = 0;
    std::size_t stale = 0;  // positions from here on are not yet spelled in row
    while (made < fit) {
        for (std::size_t p = stale; p < item_size; ++p) row[item_at + p] = positions_[p][digits[p]];
        const std::vector<uint8_t>& last_bytes = positions_[last];
        const std::size_t digit = digits[last];
        if (digit == 0 && last > 0 && fit - made >= last_bytes.size()) {
            // Whole rows over the last two positions at once.
            const std::vector<uint8_t>& outer = positions_[last - 1];
            const std::size_t from = digits[last - 1];
            const auto rows =
                static_cast<std::size_t>(std::min<uint64_t>(outer.size() - from, (fit - made) / last_bytes.size()));
            CandidateBlock::WriteRows(out, row.data(), size, item_at + last - 1, outer.data() + from, rows,
                                      item_at + last, last_bytes.data(), last_bytes.size());
            out += rows * last_bytes.size() * size;
            made += rows * last_bytes.size();
            digits[last - 1] += rows;
            stale = last - 1;
            if (digits[last - 1] < outer.size()) continue;
            digits[last - 1] = 0;
            for (std::size_t p = last - 1; p-- > 0;) {
                stale = p;
                if (++digits[p] < positions_[p].size()) break;
                digits[p] = 0;
            }
            continue;
        }
        const auto run = static_cast<std::size_t>(std::min<uint64_t>(last_bytes.size() - digit, fit - made));
        CandidateBlock::WriteRows(out, row.data(), size, item_at + last, row.data() + item_at + last, 1, item_at + last,
                                  last_bytes.data() + digit, run);
        out += run * size;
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
    const auto start = static_cast<std::size_t>(bulk.out - bulk.base);
    for (std::size_t k = 0; k < made; ++k) bulk.ends[k] = start + (k + 1) * size;
    block.EndBulk(bulk, static_cast<std::size_t>(made), out);
    SecureWipe(row.data(), row_bytes);
    SecureWipe(digits.data(), item_size * sizeof(digits[0]));
    return made;
}

void WordRules::Clear() noexcept {
    for (SecureBytes& form : form_bytes_) {
        SecureWipe(form.data(), form.size());
        form.clear();
    }
    SecureWipe(first_results_.data(), first_used_);
    first_used_ = 0;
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
        if (rules_ == nullptr || rules_->Compiled()[0].Heads() > kCachedHeads) return;
        const CompiledRules& lead = rules_->Compiled()[0];
        // Grown once, for the first word: no allocation per word after it.
        const std::size_t room = lead.Heads() * (kRuleMaxWord + kCompiledTailBytes);
        if (first_results_.size() < room) first_results_.resize(room);
        if (scratch_.size() < kRuleBufferBytes) scratch_.resize(kRuleBufferBytes);
        if (first_lengths_.size() < lead.Heads()) {
            first_lengths_.resize(lead.Heads());
            first_offsets_.resize(lead.Heads());
        }
        first_longest_ = 0;
        std::size_t high = 0;  // of the scratch bytes written
        for (; first_cached_ < lead.Heads(); ++first_cached_) {
            if (!word.empty()) std::memcpy(scratch_.data(), word.data(), word.size());
            const std::size_t length = lead.ApplyHead(first_cached_, scratch_.data(), word.size(), high);
            if (length > 0) std::memcpy(first_results_.data() + first_used_, scratch_.data(), length);
            first_offsets_[first_cached_] = first_used_;
            first_lengths_[first_cached_] = length;
            first_used_ += length + kCompiledTailBytes;  // the zeros after it, as Clear leaves them
            first_longest_ = std::max(first_longest_, length);
        }
        SecureWipe(scratch_.data(), high);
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

namespace {

// Appends size bytes (any number) as that many `$` functions would: one fixed-size store for a short run.
std::size_t AppendBytes(const uint8_t* bytes, std::size_t size, uint8_t* word, std::size_t length) noexcept {
    if (size < kCompiledTailBytes) return AppendTail(bytes, size, word, length);
    if (length >= kRuleMaxOutput) return length;
    const std::size_t n = std::min(size, kRuleMaxOutput - length);
    std::memcpy(word + length, bytes, n);
    return length + n;
}

// length bytes from a buffer with kCompiledTailBytes readable past them, one fixed-size store when short.
void CopyPadded(uint8_t* out, const uint8_t* from, std::size_t length) noexcept {
    if (length <= kCompiledTailBytes) {
        std::memcpy(out, from, kCompiledTailBytes);
    } else {
        std::memcpy(out, from, length);
    }
}

// The first rule file of a word, its heads applied once (WordRules' cache), and where its rules are kept; what
// follows it; and where a run of its candidates stands.
struct LeadRules {
    const uint32_t* heads_of;
    const uint8_t* tails;
    std::size_t tail_stride;
    const uint8_t* tail_sizes;
    const uint8_t* results;  // each head's result, at its offset
    const std::size_t* offsets;
    const std::size_t* lengths;
    std::size_t size;
    std::size_t at;               // the first file's rule
    const CompiledRules* second;  // the second file, if any (else the first)
    std::size_t second_at;        // its rule
    const uint8_t* rest;          // the other files' tails, spelled
    std::size_t rest_size;
    std::size_t n;        // candidates wanted
    std::size_t longest;  // the longest candidate there can be
    CandidateBlock::Bulk* bulk;
};

// Up to n candidates into bulk, from the first file's rule at on: its cached head and its tail, then the other
// files' tails at rest. Files 1: no other file; 2: rest steps through the second's tails whenever at wraps;
// 0: wrap(rest, rest_size) moves rest on then. Width 0: the appends check the length limit and a long head is copied
// whole; else every head is at most Width bytes, every tail shorter, and no candidate reaches the limit:
// fixed-size stores of Width bytes and no checks.
template <std::size_t Files, std::size_t Width, bool LeadTails, typename Wrap>
std::size_t EmitLead(LeadRules& lead, Wrap wrap) {
    // Locals throughout: the byte stores could alias anything reached through a pointer or reference.
    const uint32_t* const heads_of = lead.heads_of;
    const uint8_t* const tails = lead.tails;
    const std::size_t tail_stride = lead.tail_stride;
    const uint8_t* const tail_sizes = lead.tail_sizes;
    const uint8_t* const results = lead.results;
    const std::size_t* const offsets = lead.offsets;
    const std::size_t* const lengths = lead.lengths;
    const std::size_t size = lead.size;
    const uint8_t* const second_tails = lead.second->Tails();
    const std::size_t second_stride = lead.second->TailStride();
    const uint8_t* const second_sizes = lead.second->TailSizes();
    const std::size_t second_size = lead.second->Size();
    std::size_t second_at = lead.second_at;
    const uint8_t* rest_at = lead.rest;
    std::size_t rest_length = lead.rest_size;
    const std::size_t n = lead.n;
    const std::size_t longest = lead.longest;
    CandidateBlock::Bulk& bulk = *lead.bulk;
    uint8_t* out = bulk.out;
    uint8_t* const base = bulk.base;
    const uint8_t* const limit = bulk.limit;
    std::size_t* const ends = bulk.ends;
    std::size_t at = lead.at;
    const uint8_t* tail = tails + at * tail_stride;  // rule at's
    std::size_t made = 0;
    while (made < n && out < limit) {
        // A stretch of candidates that all start below the limit, whatever their lengths: no check in it.
        const auto room = static_cast<std::size_t>(limit - out);
        const std::size_t stretch = made + std::min(n - made, (room + longest - 1) / longest);
        for (; made < stretch; ++made) {
            const uint32_t h = heads_of[at];
            const uint8_t* head = results + offsets[h];
            std::size_t length = lengths[h];
            if constexpr (Width == 0) {
                CopyPadded(out, head, length);
                if (LeadTails) length = AppendTail(tail, tail_sizes[at], out, length);
                if (Files != 1) length = AppendBytes(rest_at, rest_length, out, length);
            } else {
                std::memcpy(out, head, Width);
                if (LeadTails) {
                    std::memcpy(out + length, tail, Width);
                    length += tail_sizes[at];
                }
                if (Files != 1) {
                    std::memcpy(out + length, rest_at, Width);
                    length += rest_length;
                }
            }
            out += length;
            ends[made] = static_cast<std::size_t>(out - base);
            tail += tail_stride;
            if (++at == size) {
                at = 0;
                tail = tails;
                if constexpr (Files == 2) {
                    if (++second_at == second_size) second_at = 0;
                    rest_at = second_tails + second_at * second_stride;
                    rest_length = second_sizes[second_at];
                } else if constexpr (Files == 0) {
                    wrap(rest_at, rest_length);
                }
            }
        }
    }
    lead.at = at;
    lead.second_at = second_at;
    bulk.out = out;
    return made;
}

template <std::size_t Files, bool LeadTails, typename Wrap>
std::size_t EmitLeadAt(std::size_t width, LeadRules& lead, Wrap wrap) {
    if (width == 16) return EmitLead<Files, 16, LeadTails>(lead, wrap);
    if (width == 32) return EmitLead<Files, 32, LeadTails>(lead, wrap);
    return EmitLead<Files, 0, LeadTails>(lead, wrap);
}

}  // namespace

uint64_t WordRules::EmitRules(uint64_t first, uint64_t n, CandidateBlock& block) const {
    const std::span<const uint8_t> word(form_bytes_[0].data(), form_bytes_[0].size());
    const std::vector<CompiledRules>& files = rules_->Compiled();
    CandidateBlock::Bulk bulk = block.BeginBulk(static_cast<std::size_t>(n), kRuleBufferBytes);
    uint8_t* out = bulk.out;
    uint8_t* const base = bulk.base;
    const uint8_t* const limit = bulk.limit;
    std::size_t* const ends = bulk.ends;
    std::size_t made = 0;
    // Each file's index in an odometer, the first file's changing fastest, rather than divisions per
    // candidate; a set of more files than it holds goes through Apply.
    constexpr std::size_t kOdometerFiles = 8;
    if (files.size() > kOdometerFiles) {
        for (; made < n && out < limit; ++made) {
            if (!word.empty()) std::memcpy(out, word.data(), word.size());
            out += rules_->Apply(first + made, out, word.size());
            ends[made] = static_cast<std::size_t>(out - base);
        }
        block.EndBulk(bulk, made, out);
        return made;
    }
    std::array<std::size_t, kOdometerFiles> digits{};
    uint64_t j = first;
    for (std::size_t f = 0; f < files.size(); j /= files[f].Size(), ++f)
        digits[f] = static_cast<std::size_t>(j % files[f].Size());
    const CompiledRules& lead = files[0];
    const std::size_t lead_size = lead.Size();
    const uint32_t* const heads_of = lead.HeadsOf();
    const uint8_t* const tails = lead.Tails();
    const std::size_t tail_stride = lead.TailStride();
    const uint8_t* const tail_sizes = lead.TailSizes();
    const uint8_t* const results = first_results_.data();
    const std::size_t* const offsets = first_offsets_.data();
    const std::size_t* const lengths = first_lengths_.data();
    const bool cached = first_cached_ > 0;  // the word through each of the first file's heads
    const bool rest_appends =
        std::all_of(files.begin() + 1, files.end(), [](const CompiledRules& file) { return file.AppendsOnly(); });
    if (cached && rest_appends) {
        // The common shapes (a file of a few functions before appended suffixes, or a file of those and one
        // of suffixes): a candidate is a cached head, the first file's tail, and the other files' tails, which
        // change only when the first file's index wraps.
        std::array<uint8_t, (kOdometerFiles + 1) * kCompiledTailBytes> spelled{};
        const uint8_t* rest = spelled.data();
        std::size_t rest_size = 0;
        std::size_t rest_longest = 0;
        for (std::size_t f = 1; f < files.size(); ++f) rest_longest += files[f].MaxTail();
        const auto spell_rest = [&](const uint8_t*& at, std::size_t& size) {
            if (files.size() == 2) {
                at = files[1].Tail(digits[1]);
                size = files[1].TailSize(digits[1]);
                return;
            }
            at = spelled.data();
            size = 0;
            for (std::size_t f = 1; f < files.size(); ++f) {
                std::memcpy(spelled.data() + size, files[f].Tail(digits[f]), kCompiledTailBytes);
                size += files[f].TailSize(digits[f]);
            }
        };
        const auto wrap = [&](const uint8_t*& at, std::size_t& size) {
            for (std::size_t f = 1; f < files.size() && ++digits[f] == files[f].Size(); ++f) digits[f] = 0;
            spell_rest(at, size);
        };
        spell_rest(rest, rest_size);
        // Short heads and tails (then no candidate reaches the length limit): fixed-size stores, no checks.
        const std::size_t longest_tail = std::max(lead.MaxTail(), rest_longest);
        const std::size_t width = first_longest_ <= 16 && longest_tail < 16                                   ? 16
                                  : first_longest_ <= kCompiledTailBytes && longest_tail < kCompiledTailBytes ? 32
                                                                                                              : 0;
        LeadRules run{
            heads_of, tails, tail_stride, tail_sizes, results, offsets, lengths, lead_size, digits[0],
            &files[files.size() > 1 ? 1 : 0], digits[1], rest, rest_size, static_cast<std::size_t>(n),
            // the longest candidate there can be
            std::max<std::size_t>(
                std::min(first_longest_ + lead.MaxTail() + rest_longest, std::max(first_longest_, kRuleMaxOutput)), 1),
            &bulk};
        // A first file that appends nothing (case functions before a file of suffixes) stores no tail.
        if (files.size() == 1) {
            made = EmitLeadAt<1, true>(width, run, wrap);
        } else if (files.size() == 2) {
            made = lead.MaxTail() > 0 ? EmitLeadAt<2, true>(width, run, wrap) : EmitLeadAt<2, false>(width, run, wrap);
        } else {
            made = EmitLeadAt<0, true>(width, run, wrap);
        }
        SecureWipe(spelled.data(), spelled.size());
        block.EndBulk(bulk, made, bulk.out);
        return made;
    }
    // A word padded for fixed-size stores of it.
    std::array<uint8_t, kRuleMaxWord + kCompiledTailBytes> padded{};
    if (!word.empty()) std::memcpy(padded.data(), word.data(), word.size());
    for (; made < n && out < limit; ++made) {
        const std::size_t d = digits[0];
        std::size_t length = 0;
        if (cached) {
            const uint32_t h = heads_of[d];
            length = lengths[h];
            CopyPadded(out, results + offsets[h], length);
            length = AppendTail(tails + d * tail_stride, tail_sizes[d], out, length);
        } else {
            CopyPadded(out, padded.data(), word.size());
            length = lead.Apply(d, out, word.size());
        }
        for (std::size_t f = 1; f < files.size(); ++f) length = files[f].Apply(digits[f], out, length);
        out += length;
        ends[made] = static_cast<std::size_t>(out - base);
        for (std::size_t f = 0; f < files.size() && ++digits[f] == files[f].Size(); ++f) digits[f] = 0;
    }
    SecureWipe(padded.data(), padded.size());
    block.EndBulk(bulk, made, out);
    return made;
}

uint64_t WordRules::EmitRun(uint64_t first, uint64_t n, CandidateBlock& block) const {
    const std::span<const uint8_t> word(form_bytes_[0].data(), form_bytes_[0].size());
    if (join_ != nullptr) return join_->EmitRun(first, n, word, block);
    if (rules_ != nullptr) return EmitRules(first, n, block);
    uint64_t made = 0;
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
    std::swap(first_used_, other.first_used_);
    first_offsets_.swap(other.first_offsets_);
    first_lengths_.swap(other.first_lengths_);
    scratch_.swap(other.scratch_);
    std::swap(first_cached_, other.first_cached_);
    std::swap(first_longest_, other.first_longest_);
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
