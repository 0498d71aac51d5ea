#include "search/Candidates.h"

#include <algorithm>
#include <cstring>

namespace vorrel {

void CandidateBlock::Clear() noexcept {
    const std::size_t dirty = std::max(used_, written_);
    if (dirty > 0) SecureWipe(bytes_.data(), dirty);
    used_ = 0;
    written_ = 0;
    ends_.clear();
    first_position = 0;
    positions = 0;
}

// SecureAllocator wipes the old buffer when the vector moves.
void CandidateBlock::Grow(std::size_t size) { bytes_.resize(std::max(used_ + size, bytes_.size() * 2)); }

namespace {

// Rows of candidates that differ in one byte only, side by side, each row with another byte at outer_at: the
// first Width bytes of the row stored whole (what lands past a candidate is overwritten by the next, or is the
// block's slack), then the byte. A fixed-size store is one or two vector instructions; an exact copy was a
// library call each.
template <std::size_t Width>
void WriteRowsOf(const uint8_t* row, std::size_t length, std::size_t outer_at, const uint8_t* outer, std::size_t rows,
                 std::size_t at, const uint8_t* bytes, std::size_t run, uint8_t* out) noexcept {
    uint8_t stored[Width];
    std::memcpy(stored, row, Width);
    for (std::size_t r = 0; r < rows; ++r) {
        stored[outer_at] = outer[r];
        for (std::size_t k = 0; k < run; ++k, out += length) {
            std::memcpy(out, stored, Width);
            out[at] = bytes[k];
        }
    }
    // stored lives in a register or in the caller's stack, which the search's workers scrub (ScrubStack).
}

void WriteLongRows(const uint8_t* row, std::size_t length, std::size_t outer_at, const uint8_t* outer, std::size_t rows,
                   std::size_t at, const uint8_t* bytes, std::size_t run, uint8_t* out) noexcept {
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t k = 0; k < run; ++k, out += length) {
            std::memcpy(out, row, length);
            out[outer_at] = outer[r];
            out[at] = bytes[k];
        }
    }
}

}  // namespace

void CandidateBlock::WriteRows(uint8_t* out, const uint8_t* row, std::size_t length, std::size_t outer_at,
                               const uint8_t* outer, std::size_t rows, std::size_t at, const uint8_t* bytes,
                               std::size_t run) noexcept {
    if (length <= 16) {
        WriteRowsOf<16>(row, length, outer_at, outer, rows, at, bytes, run, out);
    } else if (length <= 32) {
        WriteRowsOf<32>(row, length, outer_at, outer, rows, at, bytes, run, out);
    } else if (length <= kRunSlack) {
        WriteRowsOf<kRunSlack>(row, length, outer_at, outer, rows, at, bytes, run, out);
    } else {
        WriteLongRows(row, length, outer_at, outer, rows, at, bytes, run, out);
    }
}

void CandidateBlock::AddRun(const uint8_t* row, std::size_t length, std::size_t at, const uint8_t* bytes,
                            std::size_t run) {
    WriteRows(ReserveRun(length, run), row, length, at, row + at, 1, at, bytes, run);
    CommitRun(length, run);
}

bool CandidateStream::Take(CandidateStream&, uint64_t, uint64_t& positions) {
    positions = 0;
    return false;
}

void CandidateBlock::Add(std::span<const uint8_t> candidate) {
    uint8_t* at = Reserve(candidate.size());
    if (!candidate.empty()) std::memcpy(at, candidate.data(), candidate.size());
    Commit(candidate.size());
}

}  // namespace vorrel
