// The rule language of password-recovery rule files: one rule a line, each a run of one-letter functions
// with their positions and characters, that turns a word into one candidate.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vorrel {

/// Longest word a rule takes, and longest candidate one makes: a function that would go past kRuleMaxOutput
/// leaves the word as it is.
inline constexpr std::size_t kRuleMaxWord = 256;
inline constexpr std::size_t kRuleMaxOutput = 255;
/// Room a rule works in: the word and anything a function may write before it checks the limit.
inline constexpr std::size_t kRuleBufferBytes = 2 * kRuleMaxWord;
/// Functions in one rule, the no-op `:` included; spaces between them do not count.
inline constexpr std::size_t kRuleMaxFunctions = 31;

struct RuleFunction {
    uint8_t name = ':';
    uint8_t a = 0;  // the first position or character
    uint8_t b = 0;  // the second

    bool operator==(const RuleFunction&) const = default;
};

/// Calls use(line, number) for each line of a rule or mask file: split at LF, a final CR dropped, blank lines
/// and lines starting with '#' passed over; number counts every line from 1.
template <typename Use>
void ForEachListLine(std::string_view text, Use use) {
    uint64_t number = 0;
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
        ++number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty() && line.front() != '#') use(line, number);
    }
}

/// One rule line, parsed.
struct Rule {
    std::vector<RuleFunction> functions;
};

/// Parses one line (without its line break). Empty when it is usable, else why it is refused.
[[nodiscard]] std::string ParseRule(std::string_view line, Rule& rule);

/// Applies one function to the length bytes at word in place, as ApplyRule; returns the new length.
[[nodiscard]] std::size_t ApplyFunction(const RuleFunction& function, uint8_t* word, std::size_t length) noexcept;

/// Applies rule to the length bytes at word (length <= kRuleMaxWord), which has kRuleBufferBytes of room,
/// in place; returns the new length.
// Inline, as are the appends and no-ops, the commonest functions of rule files: no call for them per candidate.
[[nodiscard]] inline std::size_t ApplyRule(const Rule& rule, uint8_t* word, std::size_t length) noexcept {
    for (const RuleFunction& f : rule.functions) {
        if (f.name == '$') {
            if (length < kRuleMaxOutput) word[length++] = f.a;  // else the word stays as it is
        } else if (f.name != ':') {
            length = ApplyFunction(f, word, length);
        }
    }
    return length;
}

/// Appends the size (< kCompiledTailBytes) bytes at tail, as that many `$` functions would, to the length bytes
/// at word, which has kCompiledTailBytes of room past min(length, kRuleMaxOutput); returns the new length. The
/// bytes are stored whole, past the new length too: tail has kCompiledTailBytes readable bytes.
inline constexpr std::size_t kCompiledTailBytes = 32;
[[nodiscard]] inline std::size_t AppendTail(const uint8_t* tail, std::size_t size, uint8_t* word,
                                            std::size_t length) noexcept {
    if (length >= kRuleMaxOutput) return length;
    std::memcpy(word + length, tail, kCompiledTailBytes);
    return length + std::min(size, kRuleMaxOutput - length);
}

/// The rules of a file made ready for many words. Each rule is split into its head, the functions up to the
/// last one that is not an append (no-ops dropped), and its tail, the bytes the appends after it add, kept as
/// one string. Equal heads are kept once (among the first kSharedHeads): a word's heads can be applied once for
/// all the rules that share them (a case function before 1000 appended suffixes is one head), and a rule that
/// only appends has no head.
class CompiledRules {
public:
    /// Room for about this many rules, so the arrays are not regrown (to twice their size) as they come.
    void Reserve(std::size_t rules);
    /// Adds a rule; Finish, after the last, makes the file ready for use.
    void Add(const Rule& rule);
    void Finish();

    [[nodiscard]] std::size_t Size() const noexcept { return head_of_.size(); }
    /// Equal heads are kept once among the first this many distinct ones.
    static constexpr std::size_t kSharedHeads = 256;
    /// The heads, the empty one among them when a rule only appends.
    [[nodiscard]] std::size_t Heads() const noexcept { return head_ends_.size(); }
    [[nodiscard]] uint32_t HeadOf(std::size_t r) const noexcept { return head_of_[r]; }
    /// HeadOf, the tails (TailStride bytes apart) and TailSize of every rule, for a loop that keeps them in
    /// locals (a byte store could alias the vectors' own pointers, which would then be reloaded after each).
    [[nodiscard]] const uint32_t* HeadsOf() const noexcept { return head_of_.data(); }
    [[nodiscard]] const uint8_t* Tails() const noexcept { return tails_.data(); }
    [[nodiscard]] std::size_t TailStride() const noexcept { return tail_stride_; }
    [[nodiscard]] const uint8_t* TailSizes() const noexcept { return tail_sizes_.data(); }
    /// No rule has a head: each only appends.
    [[nodiscard]] bool AppendsOnly() const noexcept { return appends_only_; }
    /// Rule r's tail, with kCompiledTailBytes readable bytes, and its size.
    [[nodiscard]] const uint8_t* Tail(std::size_t r) const noexcept { return tails_.data() + r * tail_stride_; }
    [[nodiscard]] std::size_t TailSize(std::size_t r) const noexcept { return tail_sizes_[r]; }
    /// The longest tail.
    [[nodiscard]] std::size_t MaxTail() const noexcept { return max_tail_; }
    /// Head h applied to the length bytes at word in place, as ApplyRule; high is raised to the most bytes the
    /// word had on the way, below which every byte written lies.
    [[nodiscard]] std::size_t ApplyHead(std::size_t h, uint8_t* word, std::size_t length,
                                        std::size_t& high) const noexcept;
    [[nodiscard]] std::size_t ApplyHead(std::size_t h, uint8_t* word, std::size_t length) const noexcept;
    /// Rule r applied as ApplyRule does it.
    [[nodiscard]] std::size_t Apply(std::size_t r, uint8_t* word, std::size_t length) const noexcept {
        return AppendTail(Tail(r), TailSize(r), word, ApplyHead(HeadOf(r), word, length));
    }

private:
    std::vector<RuleFunction> functions_;  // every head's, one after the other
    std::vector<uint32_t> head_ends_;      // where each head's functions end in functions_
    std::vector<uint32_t> head_of_;
    // Each rule's tail in kCompiledTailBytes while the rules are added; Finish packs them in 16 bytes when all
    // are shorter, and pads the end for the fixed-size reads.
    std::vector<uint8_t> tails_;
    std::size_t tail_stride_ = kCompiledTailBytes;
    std::vector<uint8_t> tail_sizes_;
    std::size_t max_tail_ = 0;
    bool appends_only_ = true;
    std::unordered_map<std::string, uint32_t> shared_;  // while adding: a head's functions as bytes, its index
};

/// The rules of one or more rule files. With several, each candidate comes from one rule of every file
/// applied in turn, the first file's rule first; the first file's index changes fastest.
class RuleSet {
public:
    /// A refused line of a file: it is skipped and reported.
    struct Refusal {
        std::string file;
        uint64_t line = 0;
        std::string text;
        std::string reason;
    };

    /// Adds a file's bytes: blank lines and lines starting with '#' are passed over, a final CR is dropped.
    /// Returns the rules it kept.
    std::size_t AddFile(const std::string& name, std::string_view text);
    [[nodiscard]] const std::vector<Refusal>& Refusals() const noexcept { return refusals_; }
    /// Candidates one word makes: the product of the files' rule counts (0 when a file kept none; held at
    /// 2^64 - 1 when it is more, which Fits says).
    [[nodiscard]] uint64_t Count() const noexcept;
    /// The product fits in 64 bits.
    [[nodiscard]] bool Fits() const noexcept;
    [[nodiscard]] std::size_t Files() const noexcept { return files_.size(); }
    /// Applies combination i (< Count()) to the word in place, as ApplyRule.
    [[nodiscard]] std::size_t Apply(uint64_t i, uint8_t* word, std::size_t length) const noexcept;
    /// Each file's rules, compiled, the first file's first.
    [[nodiscard]] const std::vector<CompiledRules>& Compiled() const noexcept { return files_; }

private:
    std::vector<CompiledRules> files_;
    std::vector<Refusal> refusals_;
};

}  // namespace vorrel
