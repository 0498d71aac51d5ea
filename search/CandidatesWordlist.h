// Candidates from a wordlist: one a line, bytes as they stand (a final CR stripped), optionally varied by rules.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "framework/Stream.h"
#include "search/Candidates.h"
#include "search/CandidatesMask.h"
#include "search/Rules.h"

namespace vorrel {

/// The other half of a hybrid or combinator candidate: each word joined with every item of a mask or of a
/// second wordlist held in memory, item after word (or before it), a rule applied to each half first.
class WordJoin {
public:
    /// Items from a mask's positions (the last changing fastest). With lengths.increment, the items of the
    /// mask's first lengths.min positions come first, then those one position longer, up to lengths.max.
    static std::shared_ptr<WordJoin> FromMask(std::vector<std::vector<uint8_t>> positions,
                                              const MaskLengths& lengths = {});
    /// Items from the lines of a wordlist (a final CR dropped; lines over kRuleMaxWord bytes passed over;
    /// with hex_lines a "$HEX[...]" line is the bytes it spells, as WordVariation::hex_lines).
    static std::shared_ptr<WordJoin> FromLines(std::string_view text, bool hex_lines = false);
    WordJoin(const WordJoin&) = delete;
    WordJoin& operator=(const WordJoin&) = delete;
    ~WordJoin();

    bool item_first = false;  ///< mask before word (-a 7)
    Rule left;                ///< applied to the half on the left
    Rule right;               ///< and to the one on the right; neither changes once candidates are made

    [[nodiscard]] uint64_t Count() const noexcept { return count_; }
    /// Items first, first + 1, ... joined with word (at most kRuleMaxWord bytes), each half through its rule,
    /// appended to block while fewer than n (first + n <= Count()) and the block has room; returns how many.
    /// Two words, or a mask and a word, are cut at kRuleMaxWord bytes.
    uint64_t EmitRun(uint64_t first, uint64_t n, std::span<const uint8_t> word, CandidateBlock& block) const;

private:
    WordJoin() = default;
    // The mask's items joined with word, neither half changed by a rule: runs over the last position.
    uint64_t EmitMaskRun(uint64_t first, uint64_t n, std::span<const uint8_t> word, CandidateBlock& block) const;
    // The same within the items of one length of the mask, j the first one's index among them.
    uint64_t EmitMaskRunOfLength(std::size_t length, uint64_t j, uint64_t n, std::span<const uint8_t> word,
                                 CandidateBlock& block) const;
    /// The length of the mask's item j, and j made its index among the items of that length.
    std::size_t ItemLength(uint64_t& j) const noexcept;
    // Item j through item_rule, in item (kRuleBufferBytes of room), joined with word (through its rule
    // already) at out; returns the candidate's length.
    std::size_t EmitOne(uint64_t j, std::span<const uint8_t> word, const Rule& item_rule, uint8_t* item,
                        uint8_t* out) const noexcept;
    // The lines through rule, made once for every word and every worker: true when ruled_lines_ holds them
    // (false when they would take too much memory, or for another rule than the first call's).
    bool RuledLines(const Rule& rule) const;

    std::vector<std::vector<uint8_t>> positions_;  // a mask's, or empty
    std::size_t first_length_ = 0;                 // of the mask's items
    std::vector<uint64_t> length_counts_;          // items of each length from first_length_
    SecureBytes lines_;                            // a wordlist's lines side by side
    std::vector<std::size_t> ends_;
    std::size_t longest_line_ = 0;
    uint64_t count_ = 0;
    mutable std::once_flag ruled_once_;
    mutable SecureBytes ruled_lines_;  // as lines_, through the rule of their half
    mutable std::vector<std::size_t> ruled_ends_;
    mutable std::size_t ruled_longest_ = 0;
    mutable std::vector<RuleFunction> ruled_by_;
    mutable bool ruled_ = false;
};

/// How a wordlist's words become candidates: each as it stands, each through the built-in set (--rules), or
/// each through every rule of rule files (--rules-file). Copies share the rules.
struct WordVariation {
    bool builtin = false;
    std::shared_ptr<const RuleSet> rules;
    std::shared_ptr<const WordJoin> join;  // -a 1, 6, 7
    /// A line "$HEX[...]" (an even number of hex digits, either case, nothing around it) is the bytes the
    /// digits spell, as hashcat reads wordlists; any other line stands as it is.
    bool hex_lines = false;

    WordVariation() = default;
    // From the built-in set's switch, implicitly: the form most callers have.
    // cppcheck-suppress noExplicitConstructor ; --rules' bool stands for the variation it chooses
    WordVariation(bool builtin_set) : builtin(builtin_set) {}  // NOLINT(google-explicit-constructor)
    explicit WordVariation(std::shared_ptr<const RuleSet> rule_files) : rules(std::move(rule_files)) {}
    explicit WordVariation(std::shared_ptr<const WordJoin> joined) : join(std::move(joined)) {}

    [[nodiscard]] bool Varies() const noexcept { return builtin || rules != nullptr || join != nullptr; }
    /// Longer lines are passed over: rule files and joins take words of up to kRuleMaxWord bytes.
    [[nodiscard]] std::size_t LongestWord() const noexcept { return rules || join ? kRuleMaxWord : kMaxCandidateBytes; }
    /// The candidates word makes (a word within LongestWord).
    [[nodiscard]] uint64_t Count(std::span<const uint8_t> word) const noexcept;
};

/// The built-in rule set, in the order its variants come out. Each word gives up to four forms, each once:
///   the word as it stands; its first byte upper-cased (a-z only); all of it upper-cased (a-z only);
///   the swaps a->4, e->3, i->1, o->0, s->5, t->7 (either case) all applied at once.
/// Each form is followed by one of the suffixes: none; one digit 0-9; two digits 00-99; a year 1950-2030.
class WordRules {
public:
    static constexpr std::size_t kSuffixes = 1 + 10 + 100 + 81;
    static constexpr std::size_t kMaxForms = 4;
    /// A first rule file of at most this many distinct heads (CompiledRules) has them applied once per word.
    static constexpr std::size_t kCachedHeads = 64;
    static_assert(kCachedHeads < CompiledRules::kSharedHeads, "a file of few heads has each once");

    WordRules() = default;
    WordRules(const WordRules&) = delete;
    WordRules& operator=(const WordRules&) = delete;
    ~WordRules() { Clear(); }

    /// Rule files to apply in place of the built-in set (null: the built-in set); no word may be set.
    void Use(const RuleSet* rules, const WordJoin* join = nullptr) noexcept {
        rules_ = rules;
        join_ = join;
    }
    /// Takes the next word; the built-in set's forms that equal an earlier one are dropped.
    void SetWord(std::span<const uint8_t> word);
    void Clear() noexcept;
    [[nodiscard]] uint64_t Variants() const noexcept { return variants_; }
    /// Variants first, first + 1, ... appended to block while fewer than n (first + n <= Variants()) and the
    /// block has room; returns how many. A word's variants are made in one loop, straight into the block.
    uint64_t EmitRun(uint64_t first, uint64_t n, CandidateBlock& block) const;
    /// How many variants a word has, without producing them.
    [[nodiscard]] static std::size_t CountVariants(std::span<const uint8_t> word) noexcept;

    /// Exchanges the words and where each stands in its variants.
    void Swap(WordRules& other) noexcept;

private:
    uint64_t EmitRules(uint64_t first, uint64_t n, CandidateBlock& block) const;

    std::array<SecureBytes, kMaxForms> form_bytes_;
    // The word through each distinct head of the first rule file (whose index changes fastest), made once per
    // word in a rule's room each: a candidate then adds its tail and runs the other files' rules alone.
    // The results lie side by side, each followed by kCompiledTailBytes of zeros for fixed-size reads of it.
    SecureBytes first_results_;
    std::size_t first_used_ = 0;  // bytes of first_results_ written for the word
    std::vector<std::size_t> first_offsets_;
    std::vector<std::size_t> first_lengths_;
    std::size_t first_cached_ = 0;
    std::size_t first_longest_ = 0;  // of the cached results
    SecureBytes scratch_;            // a rule's room, where the heads are applied
    std::size_t forms_ = 0;
    uint64_t variants_ = 0;
    const RuleSet* rules_ = nullptr;
    const WordJoin* join_ = nullptr;
};

/// A stretch of a wordlist cut after a line break (or at the end of the input), and the candidates it makes.
/// The search gives each worker one, so lines are split and varied outside the hand-out lock. Within a block
/// every candidate stands at first_position + its index: a passed-over line ends a block, or makes one alone.
class WordlistPiece final : public CandidateStream {
public:
    WordlistPiece(WordVariation variation, std::atomic<uint64_t>* overlong)
        : variation_(std::move(variation)), overlong_(overlong) {
        word_rules_.Use(variation_.rules.get(), variation_.join.get());
        if (variation_.hex_lines) hex_word_.resize(kMaxCandidateBytes);
    }
    WordlistPiece(const WordlistPiece&) = delete;
    WordlistPiece& operator=(const WordlistPiece&) = delete;
    ~WordlistPiece() override { Reset(0); }

    bool Fill(CandidateBlock& block, std::size_t max) override;
    void Skip(uint64_t n) override;
    [[nodiscard]] std::optional<uint64_t> Total() const override { return std::nullopt; }
    /// Positions not yet produced or skipped.
    [[nodiscard]] uint64_t Left() const noexcept { return left_; }

private:
    friend class WordlistCandidates;
    enum class Kind : uint8_t { kWord, kOverlong, kNone };

    /// Empties the piece (its bytes wiped); it goes on at position.
    void Reset(uint64_t position) noexcept;
    void Swap(WordlistPiece& other) noexcept;
    /// Adds candidates to block until it is full, max is reached or a passed-over line ends it (false), or
    /// the piece runs out (true).
    bool Append(CandidateBlock& block, std::size_t max);
    /// The next line: its kind, and its bytes for a word; end is where the line after it starts.
    Kind Peek(std::span<const uint8_t>& word, std::size_t& end) const noexcept;

    WordVariation variation_;
    std::atomic<uint64_t>* overlong_;  // the source's count of passed-over lines
    SecureBytes bytes_;
    mutable SecureBytes hex_word_;  // a "$HEX[...]" line's bytes, while Peek's word; empty when not decoded
    std::size_t size_ = 0;
    std::size_t at_ = 0;
    uint64_t leading_ = 0;  // a passed-over line that ended in this piece's first bytes
    uint64_t left_ = 0;
    WordRules word_rules_;
    uint64_t next_variant_ = 0;  // of the current word; Variants() when it is done
};

/// The lines of a stream, varied as variation says. Lines longer than its LongestWord are passed over: they take a
/// position but produce nothing, and OverlongLines counts them. Used either through Fill (one reader) or through Take
/// (the search's workers, under its lock); Skip comes first.
class WordlistCandidates final : public CandidateStream {
public:
    /// total: the count from CountWordlistCandidates over the same bytes, when known.
    WordlistCandidates(std::unique_ptr<Stream> input, WordVariation variation, std::optional<uint64_t> total);
    WordlistCandidates(const WordlistCandidates&) = delete;
    WordlistCandidates& operator=(const WordlistCandidates&) = delete;
    ~WordlistCandidates() override;

    bool Fill(CandidateBlock& block, std::size_t max) override;
    void Skip(uint64_t n) override { (void)Skip(n, nullptr); }
    /// As Skip, polling stop after each piece of input (a read failing while stop is true counts as no input
    /// yet): false when it gave up early, Position() then saying how far it came.
    bool Skip(uint64_t n, const std::function<bool()>* stop);
    [[nodiscard]] std::optional<uint64_t> Total() const override { return total_; }
    [[nodiscard]] std::unique_ptr<CandidateStream> NewPiece() const override;
    bool Take(CandidateStream& piece, uint64_t max, uint64_t& positions) override;
    [[nodiscard]] uint64_t OverlongLines() const noexcept { return overlong_.load(std::memory_order_relaxed); }
    /// Polled when a read fails: while it is true, the failure is taken for a stop (Ctrl-C interrupting a
    /// read of a pipe or terminal), and Take gives nothing rather than throw.
    void SetStop(std::function<bool()> stop) { stop_ = std::move(stop); }

    /// Passes over the next stretch of about max positions, moving its bytes into piece unless it is null.
    /// False at the end of the input. Throws EStreamError when a read fails.
    bool Advance(WordlistPiece* piece, uint64_t max, uint64_t& positions);

private:
    enum class Read : uint8_t { kMore, kEnd, kStopped };
    Read Refill();

    std::unique_ptr<Stream> input_;
    WordVariation variation_;
    std::optional<uint64_t> total_;
    std::function<bool()> stop_;
    SecureBytes buffer_;
    std::size_t at_ = 0;
    std::size_t used_ = 0;
    bool ended_ = false;
    bool passing_over_ = false;  // within a line too long to keep: its bytes are dropped up to its end
    uint64_t taken_ = 0;         // positions moved into pieces
    mutable std::atomic<uint64_t> overlong_{0};
    mutable std::atomic<std::size_t> pieces_{0};  // made by NewPiece: they share a memory budget
    WordlistPiece own_;                           // Fill's piece; after Skip, the rest of a word it stopped inside
};

/// The number of candidates WordlistCandidates produces and passes over for the stream's bytes; nothing when
/// stop became true on the way.
[[nodiscard]] std::optional<uint64_t> CountWordlistCandidates(Stream& input, const WordVariation& variation,
                                                              const std::atomic<bool>* stop = nullptr);

}  // namespace vorrel
