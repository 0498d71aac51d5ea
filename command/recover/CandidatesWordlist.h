// Candidates from a wordlist: one a line, bytes as they stand (a final CR stripped), optionally varied by rules.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <string_view>

#include "command/recover/Candidates.h"
#include "framework/Stream.h"

namespace vorrel {

/// The rule set, in the order its variants come out. Each word gives up to four forms, each once:
///   the word as it stands; its first byte upper-cased (a-z only); all of it upper-cased (a-z only);
///   the swaps a->4, e->3, i->1, o->0, s->5, t->7 (either case) all applied at once.
/// Each form is followed by one of the suffixes: none; one digit 0-9; two digits 00-99; a year 1950-2030.
class WordRules {
public:
    static constexpr std::size_t kSuffixes = 1 + 10 + 100 + 81;
    static constexpr std::size_t kMaxForms = 4;

    WordRules() = default;
    WordRules(const WordRules&) = delete;
    WordRules& operator=(const WordRules&) = delete;
    ~WordRules() { Clear(); }

    /// Takes the next word; the forms that equal an earlier one are dropped.
    void SetWord(std::span<const uint8_t> word);
    void Clear() noexcept;
    [[nodiscard]] std::size_t Variants() const noexcept { return forms_ * kSuffixes; }
    /// Variant i (i < Variants()) appended to block.
    void Emit(std::size_t i, CandidateBlock& block) const;
    /// How many variants a word has, without producing them.
    [[nodiscard]] static std::size_t CountVariants(std::span<const uint8_t> word) noexcept;

private:
    std::array<SecureBytes, kMaxForms> form_bytes_;
    std::size_t forms_ = 0;
};

/// Lines of a stream in a fixed buffer; the line's bytes are wiped when the next one is read.
class LineReader {
public:
    /// kPending: an overlong line is still being passed over; Next goes on with it. A line without end
    /// (a device that never sends LF) so never holds the caller for long.
    enum class Line { kWord, kOverlong, kPending, kEnd };

    explicit LineReader(Stream& input);
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;
    ~LineReader();

    /// The next line without its LF and a final CR; kOverlong past kMaxCandidateBytes. Throws EStreamError.
    Line Next();
    [[nodiscard]] std::span<const uint8_t> Bytes() const noexcept { return {line_.data(), line_.size()}; }

private:
    Stream& input_;
    SecureBytes buffer_;
    std::size_t used_ = 0;
    std::size_t at_ = 0;
    bool ended_ = false;
    bool overlong_ = false;  // within a line that kPending left
    SecureBytes line_;
};

/// The lines of a stream, rules applied when rules is true. Lines longer than kMaxCandidateBytes are passed
/// over: they take a position but produce nothing, and OverlongLines counts them.
class WordlistCandidates final : public CandidateStream {
public:
    /// total: the count from CountWordlistCandidates over the same bytes, when known.
    WordlistCandidates(std::unique_ptr<Stream> input, bool rules, std::optional<uint64_t> total);

    bool Fill(CandidateBlock& block, std::size_t max) override;
    void Skip(uint64_t n) override;
    [[nodiscard]] std::optional<uint64_t> Total() const override { return total_; }
    [[nodiscard]] uint64_t OverlongLines() const noexcept { return overlong_; }

private:
    LineReader::Line NextLine();

    std::unique_ptr<Stream> input_;
    LineReader lines_;
    bool rules_;
    std::optional<uint64_t> total_;
    WordRules word_rules_;
    std::size_t next_variant_ = 0;  // of the current word; Variants() when it is done
    uint64_t overlong_ = 0;
};

/// The number of candidates WordlistCandidates produces and passes over for the stream's bytes; nothing when
/// stop became true on the way.
[[nodiscard]] std::optional<uint64_t> CountWordlistCandidates(Stream& input, bool rules,
                                                              const std::atomic<bool>* stop = nullptr);

}  // namespace vorrel
