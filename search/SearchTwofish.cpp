#include "search/SearchTwofish.h"

#include <array>
#include <span>

#include "ciphers/TwofishTables.h"
#include "framework/BlockCipher.h"
#include "framework/Helpers.h"
#include "framework/SecureMemory.h"

namespace vorrel {

namespace {

constexpr std::size_t kSide = 8;    // candidates whose blocks interleave
constexpr std::size_t kStages = 3;  // k: 160 bits pad to 192, three 64-bit key pairs
constexpr std::size_t kLanes = kTwofishSearchLanes;
static_assert(kLanes == kSha1BatchLanes && kLanes % kSide == 0);

constexpr std::array<std::array<uint32_t, 256>, 4> kMds = [] {
    std::array<std::array<uint32_t, 256>, 4> mds{};
    for (std::size_t j = 0; j < 4; ++j)
        for (std::size_t x = 0; x < 256; ++x) mds[j][x] = detail::TwofishMdsColumn(j, x);
    return mds;
}();

constexpr const std::array<uint8_t, 256>& StageQ(std::size_t m, std::size_t j) noexcept {
    return detail::kStageUsesQ1[m][j] ? detail::Q1 : detail::Q0;
}

// h of section 4.3.2 for k = 3 on byte position j of its input: the stages keyed by list words 2, 1, 0,
// then the MDS column with its last q.
inline uint32_t HTerm(std::size_t j, uint32_t y, uint32_t l0, uint32_t l1, uint32_t l2) noexcept {
    y = StageQ(2, j)[y] ^ ((l2 >> (8 * j)) & 0xFF);
    y = StageQ(1, j)[y] ^ ((l1 >> (8 * j)) & 0xFF);
    y = StageQ(0, j)[y] ^ ((l0 >> (8 * j)) & 0xFF);
    return kMds[j][y];
}

inline uint32_t H(uint32_t x, uint32_t l0, uint32_t l1, uint32_t l2) noexcept {
    return HTerm(0, x & 0xFF, l0, l1, l2) ^ HTerm(1, (x >> 8) & 0xFF, l0, l1, l2) ^
           HTerm(2, (x >> 16) & 0xFF, l0, l1, l2) ^ HTerm(3, x >> 24, l0, l1, l2);
}

// Each lane's key as the class's Init leaves it (S words and the 40 subkeys) and its chaining values,
// a row of sixteen lanes per word.
struct TwofishLanes {
    uint32_t s[kStages][kLanes];  // S0, S1, S2: g's list words
    uint32_t k[40][kLanes];
    uint32_t iv[4][kLanes];            // E(0) as little-endian words
    uint32_t iv_encrypted[4][kLanes];  // E(E(0)), for block CFB
};

// Blocks w[0..3][lane] of lanes first .. first + kSide - 1 through the 16 rounds in place, two rounds per pass
// with the halves' roles exchanged as the class runs them.
template <bool Decrypt>
void Crypt(const TwofishLanes& keys, std::size_t first, uint32_t (&w)[4][kSide]) noexcept {
    const auto g = [&](std::size_t lane, uint32_t x) {
        return H(x, keys.s[0][first + lane], keys.s[1][first + lane], keys.s[2][first + lane]);
    };
    const auto key = [&](std::size_t i, std::size_t lane) { return keys.k[i][first + lane]; };
    uint32_t r0[kSide], r1[kSide], r2[kSide], r3[kSide];
    const std::size_t in = Decrypt ? 4 : 0;
    for (std::size_t j = 0; j < kSide; ++j) {
        r0[j] = w[Decrypt ? 2 : 0][j] ^ key(in + (Decrypt ? 2 : 0), j);
        r1[j] = w[Decrypt ? 3 : 1][j] ^ key(in + (Decrypt ? 3 : 1), j);
        r2[j] = w[Decrypt ? 0 : 2][j] ^ key(in + (Decrypt ? 0 : 2), j);
        r3[j] = w[Decrypt ? 1 : 3][j] ^ key(in + (Decrypt ? 1 : 3), j);
    }
    for (std::size_t pass = 0; pass < 8; ++pass) {
        const std::size_t k = Decrypt ? 36 - 4 * pass : 8 + 4 * pass;
        if constexpr (Decrypt) {
            for (std::size_t j = 0; j < kSide; ++j) {
                const uint32_t t0 = g(j, r2[j]), t1 = g(j, RotateLeft32(r3[j], 8));
                r0[j] = RotateLeft32(r0[j], 1) ^ (t0 + t1 + key(k + 2, j));
                r1[j] = RotateRight32(r1[j] ^ (t0 + 2 * t1 + key(k + 3, j)), 1);
            }
            for (std::size_t j = 0; j < kSide; ++j) {
                const uint32_t t0 = g(j, r0[j]), t1 = g(j, RotateLeft32(r1[j], 8));
                r2[j] = RotateLeft32(r2[j], 1) ^ (t0 + t1 + key(k, j));
                r3[j] = RotateRight32(r3[j] ^ (t0 + 2 * t1 + key(k + 1, j)), 1);
            }
        } else {
            for (std::size_t j = 0; j < kSide; ++j) {
                const uint32_t t0 = g(j, r0[j]), t1 = g(j, RotateLeft32(r1[j], 8));
                r2[j] = RotateRight32(r2[j] ^ (t0 + t1 + key(k, j)), 1);
                r3[j] = RotateLeft32(r3[j], 1) ^ (t0 + 2 * t1 + key(k + 1, j));
            }
            for (std::size_t j = 0; j < kSide; ++j) {
                const uint32_t t0 = g(j, r2[j]), t1 = g(j, RotateLeft32(r3[j], 8));
                r0[j] = RotateRight32(r0[j] ^ (t0 + t1 + key(k + 2, j)), 1);
                r1[j] = RotateLeft32(r1[j], 1) ^ (t0 + 2 * t1 + key(k + 3, j));
            }
        }
    }
    const std::size_t out = Decrypt ? 0 : 4;
    for (std::size_t j = 0; j < kSide; ++j) {
        w[0][j] = (Decrypt ? r0[j] : r2[j]) ^ key(out, j);
        w[1][j] = (Decrypt ? r1[j] : r3[j]) ^ key(out + 1, j);
        w[2][j] = (Decrypt ? r2[j] : r0[j]) ^ key(out + 2, j);
        w[3][j] = (Decrypt ? r3[j] : r1[j]) ^ key(out + 3, j);
    }
    SecureWipe(r0, sizeof(r0));
    SecureWipe(r1, sizeof(r1));
    SecureWipe(r2, sizeof(r2));
    SecureWipe(r3, sizeof(r3));
}

// The class's Init for the count candidates of one batch of state words, then E(0) and (for block CFB)
// E(E(0)). Init reads the zero-padded digest as little-endian words: the state words byte-reversed, so the
// key pairs are (M0, M1) = columns 0, 1, (M2, M3) = 2, 3, (M4, M5) = 4 and zero.
void Schedule(const uint32_t (*columns)[kSha1BatchLanes], std::size_t count, bool cfb, TwofishLanes& out) noexcept {
    for (std::size_t lane = 0; lane < kLanes; ++lane) {
        uint32_t m[6] = {};
        for (std::size_t i = 0; i < 5; ++i) m[i] = lane < count ? ByteSwap32(columns[i][lane]) : 0;
        // S = (S2, S1, S0) with S(k-1-i) from pair i; g's h takes S2 first.
        out.s[2][lane] = detail::TwofishRsEncode(m[0], m[1]);
        out.s[1][lane] = detail::TwofishRsEncode(m[2], m[3]);
        out.s[0][lane] = detail::TwofishRsEncode(m[4], m[5]);
        for (uint32_t i = 0; i < 20; ++i) {
            const uint32_t a = H(i * 0x02020202U, m[0], m[2], m[4]);
            const uint32_t b = RotateLeft32(H(i * 0x02020202U + 0x01010101U, m[1], m[3], m[5]), 8);
            out.k[2 * i][lane] = a + b;
            out.k[2 * i + 1][lane] = RotateLeft32(a + 2 * b, 9);
        }
        SecureWipe(m, sizeof(m));
    }
    for (std::size_t first = 0; first < kLanes; first += kSide) {
        uint32_t w[4][kSide] = {};
        Crypt<false>(out, first, w);
        for (std::size_t i = 0; i < 4; ++i)
            for (std::size_t j = 0; j < kSide; ++j) out.iv[i][first + j] = w[i][j];
        if (cfb) {
            Crypt<false>(out, first, w);
            for (std::size_t i = 0; i < 4; ++i)
                for (std::size_t j = 0; j < kSide; ++j) out.iv_encrypted[i][first + j] = w[i][j];
        }
        SecureWipe(w, sizeof(w));
    }
}

// The lanes whose verifier plaintext has equal halves in this mode, as BlockVerifierOpens works it out: block
// CFB P = C ^ E(E(0)), CBC P = D(C) ^ E(0).
uint64_t Opens(const TwofishLanes& keys, const uint8_t* verifier, uint8_t mode) noexcept {
    const uint32_t c[4] = {LoadLE32(verifier), LoadLE32(verifier + 4), LoadLE32(verifier + 8), LoadLE32(verifier + 12)};
    uint64_t lanes = 0;
    for (std::size_t first = 0; first < kLanes; first += kSide) {
        uint32_t p[4][kSide];
        for (std::size_t i = 0; i < 4; ++i) {
            for (std::size_t j = 0; j < kSide; ++j)
                p[i][j] = mode == cmCBC ? c[i] : c[i] ^ keys.iv_encrypted[i][first + j];
        }
        if (mode == cmCBC) {
            Crypt<true>(keys, first, p);
            for (std::size_t i = 0; i < 4; ++i)
                for (std::size_t j = 0; j < kSide; ++j) p[i][j] ^= keys.iv[i][first + j];
        }
        for (std::size_t j = 0; j < kSide; ++j) {
            const bool equal = p[0][j] == p[2][j] && p[1][j] == p[3][j];
            lanes |= uint64_t{equal} << (first + j);
        }
        SecureWipe(p, sizeof(p));
    }
    return lanes;
}

class TwofishKernel final : public SearchKernel {
public:
    TwofishKernel() = default;
    ~TwofishKernel() override { Wipe(); }
    TwofishKernel(const TwofishKernel&) = delete;
    TwofishKernel& operator=(const TwofishKernel&) = delete;

    [[nodiscard]] std::size_t Lanes() const noexcept override { return kLanes; }
    [[nodiscard]] bool TakesDigests() const noexcept override { return false; }

    void Key(const SearchGroup& group, std::size_t first, std::size_t count, std::span<const uint8_t> modes) override {
        bool cfb = false;
        for (const uint8_t mode : modes) cfb = cfb || mode != cmCBC;
        Schedule(group.columns[first / kSha1BatchLanes], count, cfb, lanes_);
        count_ = count;
    }

    void Test(const uint8_t* verifier, std::span<const uint8_t> modes, SearchLaneMask* opens) override {
        const uint64_t held = (uint64_t{1} << count_) - 1;
        for (std::size_t m = 0; m < modes.size(); ++m) opens[m].words[0] = Opens(lanes_, verifier, modes[m]) & held;
    }

    void Wipe() noexcept override { SecureWipe(&lanes_, sizeof(lanes_)); }

private:
    TwofishLanes lanes_{};
    std::size_t count_ = 0;
};

}  // namespace

std::unique_ptr<SearchKernel> MakeTwofishSearchKernel() { return std::make_unique<TwofishKernel>(); }

}  // namespace vorrel
