// The frame of a kernel keyed from the SHA-1 state columns alone: Key hands the batches of columns a group's
// lanes span to the option's schedule, Test masks the option's lane test to the lanes keyed, Wipe wipes the one
// block of lane state both work on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "framework/BlockCipher.h"
#include "framework/SecureMemory.h"
#include "search/SearchKernel.h"

namespace vorrel {

/// Schedule(columns, batches, cfb, state): keys the lanes of the first `batches` batches of columns (the rest
/// as zero keys) and their chaining values, E(E(0)) only where cfb (some mode asked for is block CFB).
/// Opens(state, verifier, mode, words): the lanes that open the verifier in that mode, lane i as bit i % 64 of
/// words[i / 64], for all LaneCount lanes.
template <std::size_t LaneCount, typename State,
          void (*Schedule)(const uint32_t (*const* columns)[kSha1BatchLanes], std::size_t batches, bool cfb,
                           State& state) noexcept,
          void (*Opens)(const State& state, const uint8_t* verifier, uint8_t mode, uint64_t* words) noexcept>
class ColumnKernel final : public SearchKernel {
    static_assert(LaneCount <= kSearchMaxLanes && LaneCount % kSha1BatchLanes == 0);
    static constexpr std::size_t kWords = SearchLaneMask::Words(LaneCount);

public:
    ColumnKernel() = default;
    ~ColumnKernel() override { Wipe(); }
    ColumnKernel(const ColumnKernel&) = delete;
    ColumnKernel& operator=(const ColumnKernel&) = delete;

    [[nodiscard]] std::size_t Lanes() const noexcept override { return LaneCount; }
    [[nodiscard]] bool TakesDigests() const noexcept override { return false; }

    void Key(const SearchGroup& group, std::size_t first, std::size_t count, std::span<const uint8_t> modes) override {
        const uint32_t(*batches[LaneCount / kSha1BatchLanes])[kSha1BatchLanes] = {};
        const std::size_t used = (count + kSha1BatchLanes - 1) / kSha1BatchLanes;
        for (std::size_t b = 0; b < used; ++b) batches[b] = group.columns[first / kSha1BatchLanes + b];
        bool cfb = false;
        for (const uint8_t mode : modes) cfb = cfb || mode != cmCBC;
        Schedule(batches, used, cfb, state_);
        count_ = count;
    }

    void Test(const uint8_t* verifier, std::span<const uint8_t> modes, SearchLaneMask* opens) override {
        for (std::size_t m = 0; m < modes.size(); ++m) {
            uint64_t words[kWords];
            Opens(state_, verifier, modes[m], words);
            for (std::size_t w = 0; w < SearchLaneMask::Words(count_); ++w) {
                const std::size_t held = count_ - 64 * w;
                opens[m].words[w] = held >= 64 ? words[w] : words[w] & ((uint64_t{1} << held) - 1);
            }
        }
    }

    void Wipe() noexcept override { SecureWipe(&state_, sizeof(state_)); }

private:
    State state_{};
    std::size_t count_ = 0;
};

}  // namespace vorrel
