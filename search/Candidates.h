// Candidate passphrases: a reused, wiped block of them, and the sources that fill it in a fixed order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "framework/SecureMemory.h"

namespace vorrel {

/// The longest candidate a source produces; longer wordlist lines are passed over (and counted).
inline constexpr std::size_t kMaxCandidateBytes = 4096;
/// A block stops growing once its candidates fill this much, however many it was asked for: a worker's
/// memory stays small with long candidates and many workers.
inline constexpr std::size_t kMaxBlockBytes = std::size_t{256} << 10;

/// Candidates side by side in one buffer that keeps its capacity: no allocation once it has grown, and the
/// bytes are wiped whenever the block is cleared or dies.
class CandidateBlock {
public:
    CandidateBlock() = default;
    CandidateBlock(const CandidateBlock&) = delete;
    CandidateBlock& operator=(const CandidateBlock&) = delete;
    ~CandidateBlock() { Clear(); }

    void Clear() noexcept;
    void Add(std::span<const uint8_t> candidate);
    /// Room for one more candidate of size bytes, to be written in place; Commit(size) makes it count.
    // Inline: called once or twice per candidate, and most calls only add to a count.
    [[nodiscard]] uint8_t* Reserve(std::size_t size) {
        if (bytes_.size() < used_ + size) Grow(size);
        return bytes_.data() + used_;
    }
    /// As Reserve, for a writer that works in all size bytes before it knows the candidate's length: the bytes
    /// past what it commits are wiped with the block.
    [[nodiscard]] uint8_t* ReserveScratch(std::size_t size) {
        uint8_t* at = Reserve(size);
        written_ = std::max(written_, used_ + size);
        return at;
    }
    void Commit(std::size_t size) {
        used_ += size;
        ends_.push_back(used_);
    }
    /// Room for count candidates of size bytes each, side by side, and kRunSlack bytes past them that the
    /// writer may scribble on: a fixed-size store per candidate instead of a copy of its exact length. The
    /// scribbled bytes are wiped with the block. CommitRun(size, count) makes the candidates count.
    static constexpr std::size_t kRunSlack = 64;
    [[nodiscard]] uint8_t* ReserveRun(std::size_t size, std::size_t count) {
        const std::size_t need = size * count + kRunSlack;
        if (bytes_.size() < used_ + need) Grow(need);
        written_ = std::max(written_, used_ + need);
        return bytes_.data() + used_;
    }
    void CommitRun(std::size_t size, std::size_t count) {
        // One resize and a loop on locals: a push_back per candidate stored the count and checked the capacity
        // each time.
        const std::size_t before = ends_.size();
        ends_.resize(before + count);
        std::size_t* ends = ends_.data() + before;
        std::size_t end = used_;
        for (std::size_t i = 0; i < count; ++i) ends[i] = end += size;
        used_ = end;
    }

    /// Room for up to count candidates of differing lengths, made in one loop on locals: a per-candidate
    /// Reserve and Commit reload the block's members after every byte store (a byte store may alias them).
    /// The writer puts each candidate at out, which it moves past it, and its end (out - base) at ends[k],
    /// while out < limit (the block is full from there, as HasRoom says) and k < count; it may scribble up to
    /// longest bytes from each candidate's start. EndBulk(bulk, made, out) makes the made ones count.
    struct Bulk {
        uint8_t* base;
        uint8_t* out;
        const uint8_t* limit;
        std::size_t* ends;
        std::size_t longest;
        std::size_t before;  // candidates in the block before the bulk's
    };
    [[nodiscard]] Bulk BeginBulk(std::size_t count, std::size_t longest) {
        const std::size_t before = ends_.size();
        ends_.resize(before + count);
        // A candidate starts below kMaxBlockBytes, or below count * longest: room for it and its scribble.
        const std::size_t room = used_ < kMaxBlockBytes ? kMaxBlockBytes - used_ : 0;
        const std::size_t need = std::min(room, count * longest) + longest;
        if (bytes_.size() < used_ + need) Grow(need);
        uint8_t* base = bytes_.data();
        return {base, base + used_, base + used_ + room, ends_.data() + before, longest, before};
    }
    void EndBulk(const Bulk& bulk, std::size_t made, const uint8_t* out) {
        const auto end = static_cast<std::size_t>(out - bulk.base);
        // The last candidate started at or below end: its scribble lies below end + longest.
        written_ = std::max(written_, std::min(end + bulk.longest, bytes_.size()));
        ends_.resize(bulk.before + made);
        used_ = end;
    }

    /// run candidates of length bytes side by side, each row with its byte at (< length) replaced by the next
    /// of bytes; row has length + kRunSlack readable bytes.
    void AddRun(const uint8_t* row, std::size_t length, std::size_t at, const uint8_t* bytes, std::size_t run);
    /// rows runs of AddRun's candidates written at out (a bulk's, with room for them and kRunSlack bytes past
    /// them), row r's with its byte at outer_at (< length) replaced by outer[r].
    static void WriteRows(uint8_t* out, const uint8_t* row, std::size_t length, std::size_t outer_at,
                          const uint8_t* outer, std::size_t rows, std::size_t at, const uint8_t* bytes,
                          std::size_t run) noexcept;
    /// How many candidates of length bytes (> 0) the block takes before it is full.
    [[nodiscard]] std::size_t RoomFor(std::size_t length) const noexcept {
        return used_ < kMaxBlockBytes ? (kMaxBlockBytes - used_ + length - 1) / length : 0;
    }

    [[nodiscard]] std::size_t Count() const noexcept { return ends_.size(); }
    /// Bytes the candidates take.
    [[nodiscard]] std::size_t Bytes() const noexcept { return used_; }
    /// Room for another candidate under kMaxBlockBytes.
    [[nodiscard]] bool HasRoom() const noexcept { return used_ < kMaxBlockBytes; }
    [[nodiscard]] std::span<const uint8_t> operator[](std::size_t i) const noexcept {
        const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
        return {bytes_.data() + begin, ends_[i] - begin};
    }

    /// Where the block starts in the source's sequence, and how many positions it covers: more than Count
    /// when the source passed over lines it could not use.
    uint64_t first_position = 0;
    uint64_t positions = 0;

private:
    void Grow(std::size_t size);

    SecureBytes bytes_;
    std::size_t used_ = 0;
    std::size_t written_ = 0;  // bytes from the start that may hold candidate bytes, slack included
    std::vector<std::size_t> ends_;
};

/// A sequence of candidates read once, front to back, in constant memory.
class CandidateStream {
public:
    virtual ~CandidateStream() = default;
    /// Clears the block and fills it with the next candidates, at most max of them (fewer when they reach
    /// kMaxBlockBytes); false at the end. May
    /// return true with none, after a long stretch of input that gave none yet (the caller can stop there).
    virtual bool Fill(CandidateBlock& block, std::size_t max) = 0;
    /// Passes over the next n candidates without producing them (resuming a search).
    virtual void Skip(uint64_t n) = 0;
    /// Candidates in the whole sequence, when the source knows it.
    [[nodiscard]] virtual std::optional<uint64_t> Total() const = 0;
    /// An independent copy at the same position, for a source that can make any stretch of its sequence
    /// cheaply (Skip) and knows its Total: then each worker makes its own blocks. Null for the others.
    [[nodiscard]] virtual std::unique_ptr<CandidateStream> Fork() const { return nullptr; }
    /// For a source that must be read in order (a wordlist): an empty piece for one worker, which Take
    /// refills with the next stretch of the sequence. The worker then makes that stretch's candidates with the
    /// piece's Fill, outside the lock Take is called under. Null for the others.
    [[nodiscard]] virtual std::unique_ptr<CandidateStream> NewPiece() const { return nullptr; }
    /// Moves the next stretch, of about max positions, into piece (made by this source's NewPiece): its
    /// candidates come out of piece.Fill from piece.Position() on, positions of them in all. False at the end
    /// of the sequence; true with no positions while a long stretch gave none yet (the caller can stop there).
    virtual bool Take(CandidateStream& piece, uint64_t max, uint64_t& positions);
    /// Positions passed so far, produced or skipped.
    [[nodiscard]] uint64_t Position() const noexcept { return position_; }

protected:
    uint64_t position_ = 0;
};

}  // namespace vorrel
