#include "search/SearchMars.h"

#include <algorithm>
#include <array>
#include <span>

#include "ciphers/MarsLanes.h"
#include "ciphers/MarsTables.h"
#include "framework/BlockCipher.h"
#include "framework/Helpers.h"
#include "framework/SecureMemory.h"
#include "search/Sha1Batch.h"

namespace vorrel {

namespace {

using detail::MarsSBox;

constexpr std::size_t kLanes = kMarsSearchLanes;
constexpr std::size_t kKeyWords = 5;  // the 160-bit digest
using detail::kMarsEachBlocks;
using detail::kMarsSubKeys;
constexpr std::size_t kSide = kMarsEachBlocks;  // blocks side by side in the block functions
constexpr std::size_t kChains = 16;             // lanes stirred side by side
static_assert(kLanes == kSha1BatchLanes && kLanes % kSide == 0 && kLanes % kChains == 0);

// Bits 2..31 of w inside a run of ten or more equal bits, away from the run's ends, as the class's fixing of
// the multipliers takes them. e bit i: bits i and i + 1 agree (bit 31 against a zero above it, so only
// ten zeros at the top reach it); a run of ten starts where nine such bits in a row start.
constexpr uint32_t RunMask(uint32_t w) noexcept {
    const uint32_t agree = ~(w ^ (w >> 1));
    const uint32_t e = agree & 0x7FFFFFFFU;  // a run ends at bit 31
    uint32_t starts = e & (e >> 1);          // 2 agreeing pairs: 3 equal bits
    starts &= starts >> 2;                   // 4 pairs
    starts &= starts >> 4;                   // 8 pairs
    starts &= e >> 8;                        // 9 pairs: 10 equal bits
    uint32_t spread = starts | (starts << 1);
    const uint32_t two = spread;
    spread |= spread << 2;
    spread |= spread << 4;
    spread |= two << 8;  // each start covers its ten bits
    return spread & agree & (agree << 1) & ~3U;
}
// Worked by hand from the run definition above.
static_assert(RunMask(0x00000003U) == 0xFFFFFFF8U);  // bit 2 borders the low ones
static_assert(RunMask(0xFFFFFFFFU) == 0x7FFFFFFCU);  // a run of ones never sets bit 31
static_assert(RunMask(0x003FFFFFU) == 0xFF9FFFFCU);  // ten zeros reaching bit 31 set it
static_assert(RunMask(0x007FFFFFU) == 0x003FFFFCU);  // nine zeros are too few
static_assert(RunMask(0xFFC00FFFU) == 0x7F9FE7FCU);
static_assert(RunMask(0x000FFC03U) == 0xFFE7F800U);  // ten ones keep their inside, twelve zeros up to bit 31
static_assert(RunMask(0x0007FC03U) == 0xFFF00000U);  // nine ones and eight zeros are too few

// The row of the expansion array that holds subkey n: the class takes K[7 i mod 40] = T[i], and 23 * 7 = 1 mod 40.
constexpr std::size_t Row(std::size_t n) noexcept { return 7 + (23 * n) % kMarsSubKeys; }
static_assert(Row(0) == 7 && Row(7) == 8 && Row(33) == 46 && Row(39) == 24);
constexpr std::array<uint8_t, kMarsSubKeys> kRows = [] {
    std::array<uint8_t, kMarsSubKeys> rows{};
    for (std::size_t n = 0; n < kMarsSubKeys; ++n) rows[n] = static_cast<uint8_t>(Row(n));
    return rows;
}();

class MarsKernel final : public SearchKernel {
public:
    MarsKernel() = default;
    ~MarsKernel() override { Wipe(); }
    MarsKernel(const MarsKernel&) = delete;
    MarsKernel& operator=(const MarsKernel&) = delete;

    [[nodiscard]] std::size_t Lanes() const noexcept override { return kLanes; }
    [[nodiscard]] bool TakesDigests() const noexcept override { return false; }

    void Key(const SearchGroup& group, std::size_t first, std::size_t count, std::span<const uint8_t> modes) override {
        // Init reads the digest as little-endian words: the state words byte-reversed.
        const uint32_t(*columns)[kSha1BatchLanes] = group.columns[first / kSha1BatchLanes];
        uint32_t key[kKeyWords][kLanes];
        for (std::size_t i = 0; i < kKeyWords; ++i) {
            for (std::size_t j = 0; j < kLanes; ++j) key[i][j] = j < count ? ByteSwap32(columns[i][j]) : 0;
        }
        Expand(key);
        SecureWipe(key, sizeof(key));
        FixMultipliers();
        for (std::size_t n = 0; n < kMarsSubKeys; ++n) {
            const uint32_t* row = t_[kRows[n]];
            for (std::size_t j = 0; j < kLanes; ++j) keys_[j][n] = row[j];
        }

        bool cfb = false;
        for (const uint8_t mode : modes) cfb = cfb || mode != cmCBC;
        // The vector rule: the chaining value is E(zero block); block CFB opens by E(E(0)) alone.
        for (std::size_t h = 0; h < kLanes; h += kSide) {
            uint8_t blocks[kSide][16] = {};
            detail::MarsEncryptEach(keys_[h], blocks[0], blocks[0]);
            for (std::size_t j = 0; j < kSide; ++j) {
                for (std::size_t i = 0; i < 4; ++i) iv_[h + j][i] = LoadLE32(blocks[j] + 4 * i);
            }
            if (cfb) {
                detail::MarsEncryptEach(keys_[h], blocks[0], blocks[0]);
                for (std::size_t j = 0; j < kSide; ++j) {
                    cfb_halves_[h + j][0] = LoadLE32(blocks[j]) ^ LoadLE32(blocks[j] + 8);
                    cfb_halves_[h + j][1] = LoadLE32(blocks[j] + 4) ^ LoadLE32(blocks[j] + 12);
                }
            }
            SecureWipe(blocks, sizeof(blocks));
        }
        count_ = count;
    }

    // Block CFB P = C ^ E(E(0)), CBC P = D(C) ^ E(0), as BlockVerifierOpens works them out for a 16-byte block;
    // the halves agree when words 0, 1 equal words 2, 3.
    void Test(const uint8_t* verifier, std::span<const uint8_t> modes, SearchLaneMask* opens) override {
        const uint32_t c[4] = {LoadLE32(verifier), LoadLE32(verifier + 4), LoadLE32(verifier + 8),
                               LoadLE32(verifier + 12)};
        for (std::size_t m = 0; m < modes.size(); ++m) {
            uint64_t lanes = 0;
            if (modes[m] == cmCBC) {
                uint8_t in[kSide][16];
                for (auto& block : in) std::copy_n(verifier, 16, block);
                for (std::size_t h = 0; h < count_; h += kSide) {
                    uint8_t out[kSide][16];
                    detail::MarsDecryptEach(keys_[h], in[0], out[0]);
                    for (std::size_t j = 0; j < kSide; ++j) {
                        const uint32_t* iv = iv_[h + j];
                        const bool equal = (LoadLE32(out[j]) ^ iv[0]) == (LoadLE32(out[j] + 8) ^ iv[2]) &&
                                           (LoadLE32(out[j] + 4) ^ iv[1]) == (LoadLE32(out[j] + 12) ^ iv[3]);
                        lanes |= uint64_t{equal} << (h + j);
                    }
                    SecureWipe(out, sizeof(out));
                }
            } else {
                for (std::size_t j = 0; j < count_; ++j) {
                    const bool equal = cfb_halves_[j][0] == (c[0] ^ c[2]) && cfb_halves_[j][1] == (c[1] ^ c[3]);
                    lanes |= uint64_t{equal} << j;
                }
            }
            opens[m].words[0] = lanes & ((uint64_t{1} << count_) - 1);
        }
    }

    void Wipe() noexcept override {
        SecureWipe(t_, sizeof(t_));
        SecureWipe(keys_, sizeof(keys_));
        SecureWipe(iv_, sizeof(iv_));
        SecureWipe(cfb_halves_, sizeof(cfb_halves_));
    }

private:
    // The class's expansion of five key words, every step on all lanes before the next: t[0..6] seeded with
    // the first seven S-box words, t[7 + i] = T[i], then seven stirring passes.
    void Expand(const uint32_t (&key)[kKeyWords][kLanes]) noexcept {
        for (std::size_t i = 0; i < 7; ++i) {
            for (std::size_t j = 0; j < kLanes; ++j) t_[i][j] = MarsSBox[i];
        }
        for (std::size_t i = 0; i < 39; ++i) {
            for (std::size_t j = 0; j < kLanes; ++j) {
                t_[7 + i][j] =
                    RotateLeft32(t_[i][j] ^ t_[5 + i][j], 3) ^ key[i % kKeyWords][j] ^ static_cast<uint32_t>(i);
            }
        }
        for (std::size_t j = 0; j < kLanes; ++j) t_[46][j] = kKeyWords;
        Stir();
    }

    // Each pass takes rows 8 .. 46, each from the row before, then row 7 from row 46: one chain of 280 S-box
    // steps per lane, kChains lanes' chains side by side with their last values in registers.
    VORREL_MARS_SCALAR void Stir() noexcept {
        for (std::size_t h = 0; h < kLanes; h += kChains) {
            uint32_t last[kChains];
            for (std::size_t j = 0; j < kChains; ++j) last[j] = t_[7][h + j];
            for (int pass = 0; pass < 7; ++pass) {
                for (std::size_t step = 0; step < 40; ++step) {
                    uint32_t* row = t_[step < 39 ? 8 + step : 7] + h;
                    for (std::size_t j = 0; j < kChains; ++j)
                        last[j] = row[j] = RotateLeft32(row[j] + MarsSBox[last[j] & 511], 9);
                }
            }
            SecureWipe(last, sizeof(last));
        }
    }

    // Multipliers K5, K7, .., K35, still in the expansion array: low bits 11, long runs broken by
    // S[265 + low bits] rotated by K(i + 3) (even, so never itself fixed).
    void FixMultipliers() noexcept {
        for (std::size_t i = 5; i <= 35; i += 2) {
            uint32_t* k = t_[Row(i)];
            const uint32_t* rotation = t_[Row(i + 3)];
            uint32_t runs[kLanes];  // a loop of its own, so that it runs in vectors
            for (std::size_t j = 0; j < kLanes; ++j) runs[j] = RunMask(k[j] | 3);
            for (std::size_t j = 0; j < kLanes; ++j)
                k[j] = (k[j] | 3) ^ (RotateLeft32(MarsSBox[265 + (k[j] & 3)], rotation[j]) & runs[j]);
            SecureWipe(runs, sizeof(runs));
        }
    }

    uint32_t t_[47][kLanes] = {};               // the expansion array, lane by lane
    uint32_t keys_[kLanes][kMarsSubKeys] = {};  // K0..K39 of each lane, as MarsEncryptEach takes them
    uint32_t iv_[kLanes][4] = {};               // E(0): its four words
    uint32_t cfb_halves_[kLanes][2] = {};       // E(E(0)): words 0 ^ 2 and 1 ^ 3
    std::size_t count_ = 0;
};

}  // namespace

std::unique_ptr<SearchKernel> MakeMarsSearchKernel() { return std::make_unique<MarsKernel>(); }

}  // namespace vorrel
