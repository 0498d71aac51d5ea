#include "search/SearchDES.h"

#include <array>
#include <cstring>
#include <span>

#include "ciphers/DESBitslice.h"
#include "ciphers/DESRoundsBitslice.h"
#include "ciphers/DESTables.h"
#include "framework/BlockCipher.h"
#include "framework/Helpers.h"
#include "framework/SecureMemory.h"

namespace vorrel {

#if defined(VORREL_DES_SLICED) && !defined(VORREL_DES_SLICED_WASM)

namespace {

using namespace detail::des_slice;  // NOLINT(google-build-using-namespace): the cipher's own sliced rounds

constexpr std::size_t kWords = kSliceWords;  // 64-bit words of a vector: lanes 64 g .. 64 g + 63 in word g
static_assert(64 * kWords == kDesSearchLanes);

// kKeyBits[n][j]: the key bit (0 = most significant of byte 0) that is subkey bit j of round n + 1 (FIPS 46-3:
// PC-1, the left shifts of C and D, PC-2).
constexpr std::array<std::array<uint8_t, 48>, 16> kKeyBits = [] {
    std::array<std::array<uint8_t, 48>, 16> bits{};
    unsigned shift = 0;
    for (std::size_t n = 0; n < 16; ++n) {
        shift += detail::KeyShifts[n];
        for (std::size_t j = 0; j < 48; ++j) {
            const unsigned p = detail::PC2Table[j] - 1U;  // bit of C (0-27) or D (28-55) after the shifts
            const unsigned from = p < 28 ? (p + shift) % 28 : 28 + (p - 28 + shift) % 28;
            bits[n][j] = static_cast<uint8_t>(detail::PC1Table[from] - 1U);
        }
    }
    return bits;
}();

// A stage's keys as the rounds read them: one bit-sliced key, each lane's own, read from where the kernel
// keeps it (no copy on the stack, below the reach of the search's stack scrub).
struct SlicedKey {
    const uint64_t (*bits)[kWords];
    const uint8_t* map;
    VORREL_TARGET_SLICED Slice operator()(std::size_t j) const noexcept { return LoadSlice(bits[map[j]]); }
};
struct SlicedStage {
    const uint64_t (*bits)[kWords];
    [[nodiscard]] SlicedKey Round(std::size_t n) const noexcept { return {bits, kKeyBits[n].data()}; }
};

// Bit n of the 64-bit big-endian block c, as a vector of all ones or all zeros.
VORREL_TARGET_SLICED inline Slice BlockBit(uint64_t c, std::size_t n) noexcept {
    return _mm512_set1_epi64(static_cast<long long>(0U - ((c >> (63 - n)) & 1U)));
}

// The S keys of each lane (its stages' 64-bit big-endian keys, stages[s][lane]) as 64 vectors a stage: lane
// 64 g + j is bit j of word g.
VORREL_TARGET_SLICED void SliceKeys(const uint64_t (*stages)[kDesSearchLanes], std::size_t s_count,
                                    uint64_t (*out)[64][kWords]) noexcept {
    uint64_t t[64];
    for (std::size_t s = 0; s < s_count; ++s) {
        for (std::size_t g = 0; g < kWords; ++g) {
            // Row 63 - j is lane j, so that after the transpose lane j sits in bit j.
            for (std::size_t j = 0; j < 64; ++j) t[63 - j] = stages[s][64 * g + j];
            Transpose64(t);
            for (std::size_t n = 0; n < 64; ++n) out[s][n][g] = t[n];
        }
    }
    SecureWipe(t, sizeof(t));
}

// v := the encryption (Decrypt: decryption) of v under each lane's keys; S stages EDE as the class runs them.
template <std::size_t S, bool Decrypt>
VORREL_TARGET_SLICED void Crypt(Slice* v, const uint64_t (*keys)[64][kWords]) noexcept {
    SlicedStage stages[S];
    // The class encrypts with K1, K2, K3 (E, D, E) and decrypts with K3, K2, K1 (D, E, D).
    for (std::size_t s = 0; s < S; ++s) stages[s] = {keys[Decrypt ? S - 1 - s : s]};
    SliceBlocks<S, Decrypt>(v, stages);
}

// The chaining value E(0) of every lane, and E(E(0)) when cfb.
template <std::size_t S>
VORREL_TARGET_SLICED void ChainingValues(const uint64_t (*keys)[64][kWords], bool cfb, uint64_t (*iv)[kWords],
                                         uint64_t (*iv_encrypted)[kWords]) noexcept {
    Slice v[64];
    for (Slice& bit : v) bit = _mm512_setzero_si512();
    Crypt<S, false>(v, keys);
    for (std::size_t n = 0; n < 64; ++n) StoreSlice(iv[n], v[n]);
    if (cfb) {
        Crypt<S, false>(v, keys);
        for (std::size_t n = 0; n < 64; ++n) StoreSlice(iv_encrypted[n], v[n]);
    }
    SecureWipe(v, sizeof(v));
}

// The lanes whose verifier plaintext has equal halves in this mode, as the class's BlockVerifierOpens works it
// out: block CFB P0 = C0 ^ E(E(0)), P1 = C1 ^ E(C0); CBC P0 = D(C0) ^ E(0), P1 = D(C1) ^ C0.
template <std::size_t S>
VORREL_TARGET_SLICED void Opens(const uint64_t (*keys)[64][kWords], const uint64_t (*iv)[kWords],
                                const uint64_t (*iv_encrypted)[kWords], uint64_t c0, uint64_t c1, uint8_t mode,
                                uint64_t* lanes) noexcept {
    Slice v[64];
    Slice differ = _mm512_setzero_si512();  // lanes whose halves differ somewhere
    if (mode == cmCBC) {
        Slice w[64];
        for (std::size_t n = 0; n < 64; ++n) {
            v[n] = BlockBit(c0, n);
            w[n] = BlockBit(c1, n);
        }
        Crypt<S, true>(v, keys);
        Crypt<S, true>(w, keys);
        for (std::size_t n = 0; n < 64; ++n) {
            // D(C0) ^ E(0) ^ D(C1) ^ C0
            const Slice p = _mm512_ternarylogic_epi64(v[n], w[n], LoadSlice(iv[n]), 0x96);
            differ = _mm512_or_si512(differ, XorSlices(p, BlockBit(c0, n)));
        }
        SecureWipe(w, sizeof(w));
    } else {
        for (std::size_t n = 0; n < 64; ++n) v[n] = BlockBit(c0, n);
        Crypt<S, false>(v, keys);
        for (std::size_t n = 0; n < 64; ++n) {
            // E(E(0)) ^ E(C0) ^ C0 ^ C1
            const Slice p = XorSlices(v[n], LoadSlice(iv_encrypted[n]));
            differ = _mm512_or_si512(differ, XorSlices(p, BlockBit(c0 ^ c1, n)));
        }
    }
    uint64_t words[kWords];
    StoreSlice(words, differ);
    for (std::size_t g = 0; g < kWords; ++g) lanes[g] = ~words[g];
    SecureWipe(v, sizeof(v));
}

template <std::size_t S>
class DesKernel final : public SearchKernel {
public:
    DesKernel() = default;
    ~DesKernel() override { Wipe(); }
    DesKernel(const DesKernel&) = delete;
    DesKernel& operator=(const DesKernel&) = delete;

    [[nodiscard]] std::size_t Lanes() const noexcept override { return kDesSearchLanes; }
    [[nodiscard]] bool TakesDigests() const noexcept override { return false; }

    void Key(const SearchGroup& group, std::size_t first, std::size_t count, std::span<const uint8_t> modes) override {
        // Digest byte 4 i + k is byte 3 - k of columns[i]: the state words are the key's big-endian words.
        for (std::size_t lane = 0; lane < kDesSearchLanes; ++lane) {
            uint64_t w[5] = {};
            if (lane < count) {
                const std::size_t c = first + lane;
                for (std::size_t i = 0; i < 5; ++i) w[i] = group.columns[c / kSha1BatchLanes][i][c % kSha1BatchLanes];
            }
            plain_keys_[0][lane] = (w[0] << 32) | w[1];
            if constexpr (S == 3) {
                plain_keys_[1][lane] = (w[2] << 32) | w[3];
                plain_keys_[2][lane] = w[4] << 32;
            }
            SecureWipe(w, sizeof(w));
        }
        SliceKeys(plain_keys_, S, keys_);
        SecureWipe(plain_keys_, sizeof(plain_keys_));
        bool cfb = false;
        for (const uint8_t mode : modes) cfb = cfb || mode != cmCBC;
        ChainingValues<S>(keys_, cfb, iv_, iv_encrypted_);
        count_ = count;
    }

    void Test(const uint8_t* verifier, std::span<const uint8_t> modes, SearchLaneMask* opens) override {
        const uint64_t c0 = (uint64_t{LoadBE32(verifier)} << 32) | LoadBE32(verifier + 4);
        const uint64_t c1 = (uint64_t{LoadBE32(verifier + 8)} << 32) | LoadBE32(verifier + 12);
        for (std::size_t m = 0; m < modes.size(); ++m) {
            uint64_t* lanes = opens[m].words.data();
            Opens<S>(keys_, iv_, iv_encrypted_, c0, c1, modes[m], lanes);
            // Lanes past count hold no candidate.
            for (std::size_t g = 0; g < SearchLaneMask::Words(count_); ++g) {
                const std::size_t below = count_ - 64 * g;
                if (below < 64) lanes[g] &= (uint64_t{1} << below) - 1;
            }
        }
    }

    void Wipe() noexcept override {
        SecureWipe(keys_, sizeof(keys_));
        SecureWipe(iv_, sizeof(iv_));
        SecureWipe(iv_encrypted_, sizeof(iv_encrypted_));
    }

private:
    alignas(64) uint64_t plain_keys_[S][kDesSearchLanes] = {};
    alignas(64) uint64_t keys_[S][64][kWords] = {};
    alignas(64) uint64_t iv_[64][kWords] = {};
    alignas(64) uint64_t iv_encrypted_[64][kWords] = {};
    std::size_t count_ = 0;
};

}  // namespace

std::unique_ptr<SearchKernel> MakeDesSearchKernel() {
    if (!detail::des_bitslice::Enabled()) return nullptr;
    return std::make_unique<DesKernel<1>>();
}

std::unique_ptr<SearchKernel> MakeTripleDesSearchKernel() {
    if (!detail::des_bitslice::Enabled()) return nullptr;
    return std::make_unique<DesKernel<3>>();
}

#else

std::unique_ptr<SearchKernel> MakeDesSearchKernel() { return nullptr; }
std::unique_ptr<SearchKernel> MakeTripleDesSearchKernel() { return nullptr; }

#endif

}  // namespace vorrel
