// One option's search kernel: keys a group of candidates from their SHA-1 digests, tests a verifier in the
// modes asked against those keys, and says which lanes open it. Each option with keying of its own has a unit
// that makes one; the table in SearchKernels.cpp maps option Ids to them, and every other option takes the
// generic kernel (the cipher class's Init and VerifierOpens, one candidate at a time).
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "search/Sha1Batch.h"

namespace vorrel {

/// The widest group a kernel keys at once.
inline constexpr std::size_t kSearchMaxLanes = 512;
/// The SHA-1 batches of columns such a group spans.
inline constexpr std::size_t kSearchMaxBatches = kSearchMaxLanes / kSha1BatchLanes;

/// One bit per lane of a group, lane 0 the lowest bit of word 0. Left unset: a kernel's Test writes the words
/// its lanes need, and nothing else is read (the search's groups are short, the masks made per file).
struct SearchLaneMask {
    std::array<uint64_t, kSearchMaxLanes / 64> words;

    /// The words that hold lanes bits.
    [[nodiscard]] static constexpr std::size_t Words(std::size_t lanes) noexcept { return (lanes + 63) / 64; }
    [[nodiscard]] bool Test(std::size_t lane) const noexcept { return ((words[lane / 64] >> (lane % 64)) & 1U) != 0; }
    /// The lowest lane below lanes set in this mask or in other; kSearchMaxLanes when none is.
    /// lanes bounds the words read.
    [[nodiscard]] std::size_t FirstWith(const SearchLaneMask& other, std::size_t lanes) const noexcept {
        for (std::size_t w = 0; 64 * w < lanes; ++w) {
            const uint64_t any = words[w] | other.words[w];
            if (any != 0) return 64 * w + static_cast<std::size_t>(std::countr_zero(any));
        }
        return kSearchMaxLanes;
    }
};

/// The candidates of one group, as their digests' state words and (when a kernel asks for them) bytes.
struct SearchGroup {
    /// columns[b][i][lane]: word i of the digest of candidate 16 b + lane (Sha1BatchColumns); each batch
    /// 64-byte aligned, as the kernels load whole rows.
    const uint32_t (*columns)[5][kSha1BatchLanes] = nullptr;
    /// digests[c]: candidate c's 20 digest bytes; null when no kernel of the search takes bytes.
    const uint8_t (*digests)[kSha1DigestBytes] = nullptr;
    std::size_t count = 0;
};

class SearchKernel {
public:
    SearchKernel() = default;
    SearchKernel(const SearchKernel&) = delete;
    SearchKernel& operator=(const SearchKernel&) = delete;
    /// Wipes what the lanes hold.
    virtual ~SearchKernel() = default;

    /// Candidates keyed by one Key call at most; a power of two up to kSearchMaxLanes.
    [[nodiscard]] virtual std::size_t Lanes() const noexcept = 0;
    /// True when Key reads group.digests (else only the columns).
    [[nodiscard]] virtual bool TakesDigests() const noexcept { return true; }
    /// Keys candidates first .. first + count - 1 of the group (count at most Lanes(), first a multiple of
    /// it), as the class's Init keys them from the digest at the option's key size. modes are the mode
    /// values the Tests that follow ask for.
    virtual void Key(const SearchGroup& group, std::size_t first, std::size_t count,
                     std::span<const uint8_t> modes) = 0;
    /// For each mode m of those keyed for: opens[m] gets the lanes (bit i for candidate first + i) whose key
    /// opens the verifier in that mode, by the verifier rule (VerifierHalvesAgree): its words
    /// 0 .. Words(count) - 1 are written, the bits past count clear.
    virtual void Test(const uint8_t* verifier, std::span<const uint8_t> modes, SearchLaneMask* opens) = 0;
    /// Whatever key material the last Key left.
    virtual void Wipe() noexcept = 0;

    /// True for a kernel of kSha1BatchLanes lanes that keys one batch of columns between the SHA-1 rounds of
    /// the next (HashAndKey).
    [[nodiscard]] virtual bool HashesAndKeys() const noexcept { return false; }
    /// Only where HashesAndKeys: next_columns := Sha1BatchColumns(next), and the count candidates of columns
    /// keyed as Key keys a group's first batch. With a verifier, it may be tested on the way for the next Test
    /// of it; only_verifier says no other verifier will be tested on these keys.
    virtual void HashAndKey(const Sha1Message* /*next*/, std::size_t /*next_count*/,
                            uint32_t (* /*next_columns*/)[kSha1BatchLanes], Sha1BatchScratch& /*scratch*/,
                            const uint32_t (* /*columns*/)[kSha1BatchLanes], std::size_t /*count*/,
                            std::span<const uint8_t> /*modes*/, const uint8_t* /*verifier*/, bool /*only_verifier*/) {}
};

/// The kernel for this option Id: its own where the table has one and this CPU runs it, else the generic
/// one on a fresh instance of the class. Null when no class carries the Id.
[[nodiscard]] std::unique_ptr<SearchKernel> MakeSearchKernel(int32_t id);
/// The generic kernel alone, for tests and benchmarks that compare against it.
[[nodiscard]] std::unique_ptr<SearchKernel> MakeGenericSearchKernel(int32_t id);
/// Benchmark hook: from now on MakeSearchKernel gives the generic kernel for every option (false: the table's
/// again), so one run can set each option's single-lane rate beside its own kernel's.
void UseGenericSearchKernelsOnly(bool on) noexcept;

}  // namespace vorrel
