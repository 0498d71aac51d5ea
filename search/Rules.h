// The rule language of password-recovery rule files: one rule a line, each a run of one-letter functions
// with their positions and characters, that turns a word into one candidate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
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
    /// Each file's rules, the first file's first.
    [[nodiscard]] const std::vector<std::vector<Rule>>& FileRules() const noexcept { return files_; }

private:
    std::vector<std::vector<Rule>> files_;
    std::vector<Refusal> refusals_;
};

}  // namespace vorrel
