#include "search/Rules.h"

#include <algorithm>
#include <cstring>

namespace vorrel {

namespace {

// What a function takes after its name.
enum class Args : uint8_t { kNone, kPosition, kChar, kPositionPosition, kPositionChar, kCharChar, kUnknown };

Args ArgsOf(uint8_t name) noexcept {
    switch (name) {
        case ':':
        case 'l':
        case 'u':
        case 'c':
        case 'C':
        case 't':
        case 'r':
        case 'd':
        case 'f':
        case '{':
        case '}':
        case '[':
        case ']':
        case 'q':
        case 'k':
        case 'K':
        case 'E': return Args::kNone;
        case 'T':
        case 'p':
        case 'D':
        case '\'':
        case 'z':
        case 'Z':
        case 'L':
        case 'R':
        case '+':
        case '-':
        case '.':
        case ',':
        case 'y':
        case 'Y': return Args::kPosition;
        case '$':
        case '^':
        case '@':
        case 'e': return Args::kChar;
        case 'x':
        case 'O':
        case '*': return Args::kPositionPosition;
        case 'i':
        case 'o':
        case '3': return Args::kPositionChar;
        case 's': return Args::kCharChar;
        default: return Args::kUnknown;
    }
}

// Functions of the language that reject words or use the memory: a rule file applied to every word on
// every core does not take them.
bool RejectOrMemory(uint8_t name) noexcept { return std::strchr("<>!/()=%Q_X46M", name) != nullptr && name != 0; }

int HexDigit(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Positions 0-9, then A-Z for 10 to 35.
bool TakePosition(std::string_view line, std::size_t& at, uint8_t& out) noexcept {
    if (at >= line.size()) return false;
    const char c = line[at];
    if (c >= '0' && c <= '9') {
        out = static_cast<uint8_t>(c - '0');
    } else if (c >= 'A' && c <= 'Z') {
        out = static_cast<uint8_t>(c - 'A' + 10);
    } else {
        return false;
    }
    ++at;
    return true;
}

// A byte as it stands, or \xHH for any byte.
bool TakeChar(std::string_view line, std::size_t& at, uint8_t& out) noexcept {
    if (at >= line.size()) return false;
    if (line[at] == '\\' && at + 3 < line.size() && line[at + 1] == 'x' && HexDigit(line[at + 2]) >= 0 &&
        HexDigit(line[at + 3]) >= 0) {
        out = static_cast<uint8_t>(HexDigit(line[at + 2]) * 16 + HexDigit(line[at + 3]));
        at += 4;
        return true;
    }
    out = static_cast<uint8_t>(line[at++]);
    return true;
}

bool IsLower(uint8_t c) noexcept { return c >= 'a' && c <= 'z'; }
bool IsUpper(uint8_t c) noexcept { return c >= 'A' && c <= 'Z'; }
uint8_t Lower(uint8_t c) noexcept { return IsUpper(c) ? static_cast<uint8_t>(c | 0x20) : c; }
uint8_t Upper(uint8_t c) noexcept { return IsLower(c) ? static_cast<uint8_t>(c & 0xDF) : c; }
uint8_t Toggle(uint8_t c) noexcept { return IsLower(c) || IsUpper(c) ? static_cast<uint8_t>(c ^ 0x20) : c; }

#if defined(__GNUC__) || defined(__clang__)
using Chunk [[gnu::vector_size(16)]] = uint8_t;

// Flips bit 0x20 of the bytes from lo to hi among the first n of w, 16 at a time: w has kRuleBufferBytes of room,
// so the last chunk's bytes past n can be read, and are stored back as they were.
void FlipCase(uint8_t* w, std::size_t n, uint8_t lo, uint8_t hi) noexcept {
    const Chunk lanes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    for (std::size_t i = 0; i < n; i += 16) {
        Chunk v;
        std::memcpy(&v, w + i, sizeof(v));
        const Chunk within = lanes < static_cast<uint8_t>(std::min<std::size_t>(n - i, 16));
        const Chunk in_range = (v >= lo) & (v <= hi) & within;
        v ^= in_range & 0x20;
        std::memcpy(w + i, &v, sizeof(v));
    }
}
void LowerAll(uint8_t* w, std::size_t n) noexcept { FlipCase(w, n, 'A', 'Z'); }
void UpperAll(uint8_t* w, std::size_t n) noexcept { FlipCase(w, n, 'a', 'z'); }
#else
void LowerAll(uint8_t* w, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i) w[i] = Lower(w[i]);
}
void UpperAll(uint8_t* w, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i) w[i] = Upper(w[i]);
}
#endif

// Lower case, then upper case the first byte and each byte after sep.
void Title(uint8_t* w, std::size_t n, uint8_t sep) noexcept {
    LowerAll(w, n);
    if (n > 0) w[0] = Upper(w[0]);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (w[i] == sep) w[i + 1] = Upper(w[i + 1]);
    }
}

// A result of length bytes stays within the limit; a function that would pass it leaves the word as it is.
bool Fits(std::size_t length) noexcept { return length <= kRuleMaxOutput; }

std::size_t Apply(const RuleFunction& f, uint8_t* w, std::size_t n) noexcept {
    const std::size_t a = f.a;
    const std::size_t b = f.b;
    switch (f.name) {
        case 'l': LowerAll(w, n); return n;
        case 'u': UpperAll(w, n); return n;
        case 'c':
            LowerAll(w, n);
            if (n > 0) w[0] = Upper(w[0]);
            return n;
        case 'C':
            UpperAll(w, n);
            if (n > 0) w[0] = Lower(w[0]);
            return n;
        case 't':
            for (std::size_t i = 0; i < n; ++i) w[i] = Toggle(w[i]);
            return n;
        case 'T':
            if (a < n) w[a] = Toggle(w[a]);
            return n;
        case 'r': std::reverse(w, w + n); return n;
        case 'd':
            if (!Fits(2 * n)) return n;
            std::memcpy(w + n, w, n);
            return 2 * n;
        case 'p':
            if (a == 0 || !Fits(n * (a + 1))) return n;
            for (std::size_t k = 1; k <= a; ++k) std::memcpy(w + k * n, w, n);
            return n * (a + 1);
        case 'f':
            if (!Fits(2 * n)) return n;
            for (std::size_t i = 0; i < n; ++i) w[n + i] = w[n - 1 - i];
            return 2 * n;
        case '{':
            if (n > 0) std::rotate(w, w + 1, w + n);
            return n;
        case '}':
            if (n > 0) std::rotate(w, w + n - 1, w + n);
            return n;
        case '$':
            if (!Fits(n + 1)) return n;
            w[n] = f.a;
            return n + 1;
        case '^':
            if (!Fits(n + 1)) return n;
            std::memmove(w + 1, w, n);
            w[0] = f.a;
            return n + 1;
        case '[':
            if (n == 0) return n;
            std::memmove(w, w + 1, n - 1);
            return n - 1;
        case ']': return n > 0 ? n - 1 : n;
        case 'D':
            if (a >= n) return n;
            std::memmove(w + a, w + a + 1, n - a - 1);
            return n - 1;
        case 'x':
            if (a >= n || a + b > n) return n;
            std::memmove(w, w + a, b);
            return b;
        case 'O':
            if (a >= n || a + b > n) return n;
            std::memmove(w + a, w + a + b, n - a - b);
            return n - b;
        case 'i':
            if (!Fits(n + 1) || a > n) return n;
            std::memmove(w + a + 1, w + a, n - a);
            w[a] = f.b;
            return n + 1;
        case 'o':
            if (a < n) w[a] = f.b;
            return n;
        case '\'': return a < n ? a : n;
        case 's':
            for (std::size_t i = 0; i < n; ++i) {
                if (w[i] == f.a) w[i] = f.b;
            }
            return n;
        case '@': return static_cast<std::size_t>(std::remove(w, w + n, f.a) - w);
        case 'z':
            if (n == 0 || !Fits(n + a)) return n;
            std::memmove(w + a, w, n);
            std::memset(w, w[a], a);
            return n + a;
        case 'Z':
            if (n == 0 || !Fits(n + a)) return n;
            std::memset(w + n, w[n - 1], a);
            return n + a;
        case 'q':
            if (!Fits(2 * n)) return n;
            for (std::size_t i = n; i-- > 0;) w[2 * i] = w[2 * i + 1] = w[i];
            return 2 * n;
        case 'k':
            if (n >= 2) std::swap(w[0], w[1]);
            return n;
        case 'K':
            if (n >= 2) std::swap(w[n - 2], w[n - 1]);
            return n;
        case '*':
            if (a < n && b < n) std::swap(w[a], w[b]);
            return n;
        case 'L':
            if (a < n) w[a] = static_cast<uint8_t>(w[a] << 1);
            return n;
        case 'R':
            if (a < n) w[a] = static_cast<uint8_t>(w[a] >> 1);
            return n;
        case '+':
            if (a < n) w[a] = static_cast<uint8_t>(w[a] + 1);
            return n;
        case '-':
            if (a < n) w[a] = static_cast<uint8_t>(w[a] - 1);
            return n;
        case '.':
            if (a + 1 < n) w[a] = w[a + 1];
            return n;
        case ',':
            if (a > 0 && a < n) w[a] = w[a - 1];
            return n;
        case 'y':
            if (a > n || !Fits(n + a)) return n;
            std::memmove(w + a, w, n);
            std::memcpy(w, w + a, a);
            return n + a;
        case 'Y':
            if (a > n || !Fits(n + a)) return n;
            std::memcpy(w + n, w + n - a, a);
            return n + a;
        case 'E': Title(w, n, ' '); return n;
        case 'e': Title(w, n, f.a); return n;
        case '3': {
            std::size_t seen = 0;
            for (std::size_t i = 0; i < n; ++i) {
                if (w[i] != f.b) continue;
                if (seen == a) {
                    if (i + 1 < n) w[i + 1] = Toggle(w[i + 1]);
                    break;
                }
                ++seen;
            }
            return n;
        }
        default: return n;  // ':'
    }
}

}  // namespace

std::string ParseRule(std::string_view line, Rule& rule) {
    rule.functions.clear();
    std::size_t at = 0;
    while (at < line.size()) {
        const auto name = static_cast<uint8_t>(line[at]);
        if (name == ' ') {
            ++at;
            continue;
        }
        const Args args = ArgsOf(name);
        if (args == Args::kUnknown) {
            if (RejectOrMemory(name))
                return std::string("function '") + static_cast<char>(name) + "' is not taken in a rule file";
            return std::string("unknown function '") + static_cast<char>(name) + "'";
        }
        ++at;
        RuleFunction f;
        f.name = name;
        bool ok = true;
        switch (args) {
            case Args::kPosition: ok = TakePosition(line, at, f.a); break;
            case Args::kChar: ok = TakeChar(line, at, f.a); break;
            case Args::kPositionPosition: ok = TakePosition(line, at, f.a) && TakePosition(line, at, f.b); break;
            case Args::kPositionChar: ok = TakePosition(line, at, f.a) && TakeChar(line, at, f.b); break;
            case Args::kCharChar: ok = TakeChar(line, at, f.a) && TakeChar(line, at, f.b); break;
            default: break;
        }
        if (!ok)
            return std::string("function '") + static_cast<char>(name) + "' lacks its position (0-9, A-Z) or character";
        if (rule.functions.size() == kRuleMaxFunctions)
            return "more than " + std::to_string(kRuleMaxFunctions) + " functions";
        rule.functions.push_back(f);
    }
    return {};
}

std::size_t ApplyFunction(const RuleFunction& function, uint8_t* word, std::size_t length) noexcept {
    return Apply(function, word, length);
}

static_assert(kRuleMaxFunctions < kCompiledTailBytes, "a rule's appends fit its tail");

void CompiledRules::Reserve(std::size_t rules) {
    head_of_.reserve(rules);
    tails_.reserve(rules * kCompiledTailBytes);
    tail_sizes_.reserve(rules);
}

void CompiledRules::Add(const Rule& rule) {
    const std::vector<RuleFunction>& all = rule.functions;
    std::size_t tail_from = all.size();  // the appends and no-ops after the head
    while (tail_from > 0 && (all[tail_from - 1].name == '$' || all[tail_from - 1].name == ':')) --tail_from;
    std::string key;
    for (std::size_t i = 0; i < tail_from; ++i) {
        if (all[i].name == ':') continue;
        key += static_cast<char>(all[i].name);
        key += static_cast<char>(all[i].a);
        key += static_cast<char>(all[i].b);
    }
    // Past kSharedHeads distinct heads each rule keeps its own: a word is then run through its rules one by one
    // anyway, and a map of a huge file's heads would take more memory than its rules.
    auto at = shared_.find(key);
    const bool fresh = at == shared_.end();
    if (fresh && shared_.size() < kSharedHeads)
        at = shared_.emplace(key, static_cast<uint32_t>(head_ends_.size())).first;
    head_of_.push_back(fresh ? static_cast<uint32_t>(head_ends_.size()) : at->second);
    if (fresh) {
        for (std::size_t i = 0; i < tail_from; ++i) {
            if (all[i].name != ':') functions_.push_back(all[i]);
        }
        head_ends_.push_back(static_cast<uint32_t>(functions_.size()));
    }
    if (!key.empty()) appends_only_ = false;
    const std::size_t first = tails_.size();
    tails_.resize(first + kCompiledTailBytes);
    uint8_t size = 0;
    for (std::size_t i = tail_from; i < all.size(); ++i) {
        if (all[i].name == '$') tails_[first + size++] = all[i].a;
    }
    tail_sizes_.push_back(size);
    max_tail_ = std::max<std::size_t>(max_tail_, size);
}

void CompiledRules::Finish() {
    std::unordered_map<std::string, uint32_t>().swap(shared_);
    constexpr std::size_t kShortTail = 16;
    if (max_tail_ < kShortTail) {
        for (std::size_t r = 1; r < Size(); ++r)
            std::memmove(tails_.data() + r * kShortTail, tails_.data() + r * kCompiledTailBytes, kShortTail);
        tail_stride_ = kShortTail;
    }
    tails_.resize(Size() * tail_stride_ + kCompiledTailBytes);  // the padding reads of the last tail reach
    std::fill(tails_.begin() + static_cast<std::ptrdiff_t>(Size() * tail_stride_), tails_.end(), uint8_t{0});
    tails_.shrink_to_fit();
    functions_.shrink_to_fit();
    head_ends_.shrink_to_fit();
    head_of_.shrink_to_fit();
    tail_sizes_.shrink_to_fit();
}

namespace {

// The functions from f to end applied to the length bytes at word; with High, *high raised to the most bytes the
// word had on the way. Every function writes below the longer of the word it takes and the one it leaves (the
// case functions store bytes past the word back as they were).
template <bool High>
std::size_t ApplyFunctions(const RuleFunction* f, const RuleFunction* end, uint8_t* word, std::size_t length,
                           std::size_t* high) noexcept {
    if (High) *high = std::max(*high, length);
    for (; f != end; ++f) {
        if (f->name == '$') {
            if (length < kRuleMaxOutput) word[length++] = f->a;
        } else {
            length = Apply(*f, word, length);
        }
        if (High) *high = std::max(*high, length);
    }
    return length;
}

}  // namespace

std::size_t CompiledRules::ApplyHead(std::size_t h, uint8_t* word, std::size_t length,
                                     std::size_t& high) const noexcept {
    const RuleFunction* begin = functions_.data() + (h == 0 ? 0 : head_ends_[h - 1]);
    return ApplyFunctions<true>(begin, functions_.data() + head_ends_[h], word, length, &high);
}

std::size_t CompiledRules::ApplyHead(std::size_t h, uint8_t* word, std::size_t length) const noexcept {
    const RuleFunction* begin = functions_.data() + (h == 0 ? 0 : head_ends_[h - 1]);
    return ApplyFunctions<false>(begin, functions_.data() + head_ends_[h], word, length, nullptr);
}

std::size_t RuleSet::AddFile(const std::string& name, std::string_view text) {
    CompiledRules& rules = files_.emplace_back();
    rules.Reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    Rule rule;
    ForEachListLine(text, [&](std::string_view line, uint64_t number) {
        std::string reason = ParseRule(line, rule);
        if (reason.empty()) {
            rules.Add(rule);
        } else {
            refusals_.push_back({name, number, std::string(line), std::move(reason)});
        }
    });
    rules.Finish();
    return rules.Size();
}

uint64_t RuleSet::Count() const noexcept {
    if (files_.empty()) return 0;
    uint64_t count = 1;
    for (const CompiledRules& rules : files_) {
        if (rules.Size() == 0) return 0;
        // A product past 2^64 is no search anyone runs; it is held at the top.
        if (count > ~uint64_t{0} / rules.Size()) return ~uint64_t{0};
        count *= rules.Size();
    }
    return count;
}

bool RuleSet::Fits() const noexcept {
    uint64_t count = 1;
    for (const CompiledRules& rules : files_) {
        if (rules.Size() == 0) return true;
        if (count > ~uint64_t{0} / rules.Size()) return false;
        count *= rules.Size();
    }
    return true;
}

std::size_t RuleSet::Apply(uint64_t i, uint8_t* word, std::size_t length) const noexcept {
    for (const CompiledRules& rules : files_) {
        length = rules.Apply(static_cast<std::size_t>(i % rules.Size()), word, length);
        i /= rules.Size();
    }
    return length;
}

}  // namespace vorrel
