#include "search/SearchMisty1.h"

#include <array>
#include <span>

#include "ciphers/Misty1Tables.h"
#include "framework/BlockCipher.h"
#include "framework/Helpers.h"
#include "framework/SecureMemory.h"
#include "framework/X86Intrinsics.h"
#include "search/SearchColumnKernel.h"
#include "search/Sha1Batch.h"

// Windows builds leave it out: the compiler there does not keep 64-byte stack alignment for spilled vectors.
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__)) && !defined(_WIN32)
#define VORREL_SEARCH_MISTY1 1
#define VORREL_TARGET_MISTY1 __attribute__((target("avx512f,avx512bw")))
#endif

namespace vorrel {

#if defined(VORREL_SEARCH_MISTY1)

namespace {

constexpr std::size_t kWords = 32;                            // 16-bit lanes to a register
constexpr std::size_t kGroups = kMisty1SearchLanes / kWords;  // registers side by side
constexpr std::size_t kSubkeys = 16;                          // K1..K8, K'1..K'8
constexpr std::size_t kBlockWords = 4;                        // a block's big-endian 16-bit words
static_assert(kSha1BatchLanes == 16 && kGroups * kWords == kMisty1SearchLanes);

// The S-boxes widened to 16-bit words, in the 64-entry slices the permutations take.
struct alignas(64) Misty1WordTables {
    std::array<uint16_t, 512> s9;
    std::array<uint16_t, 128> s7;
};
constexpr Misty1WordTables kTables = [] {
    Misty1WordTables t{};
    for (std::size_t i = 0; i < 512; ++i) t.s9[i] = static_cast<uint16_t>(detail::Misty1S9[i]);
    for (std::size_t i = 0; i < 128; ++i) t.s7[i] = detail::Misty1S7[i];
    return t;
}();

using V = __m512i;

VORREL_TARGET_MISTY1 inline V Splat(uint32_t w) noexcept { return _mm512_set1_epi16(static_cast<short>(w)); }
VORREL_TARGET_MISTY1 inline V Load(const uint16_t* p) noexcept { return _mm512_load_si512(p); }
VORREL_TARGET_MISTY1 inline void Store(uint16_t* p, V v) noexcept { _mm512_store_si512(p, v); }
VORREL_TARGET_MISTY1 inline V Xor(V a, V b) noexcept { return _mm512_xor_si512(a, b); }
// a ^ b ^ c, a ^ (b & c), a ^ (b | c): one ternary-logic instruction each.
VORREL_TARGET_MISTY1 inline V Xor3(V a, V b, V c) noexcept { return _mm512_ternarylogic_epi64(a, b, c, 0x96); }
VORREL_TARGET_MISTY1 inline V XorAnd(V a, V b, V c) noexcept { return _mm512_ternarylogic_epi64(a, b, c, 0x78); }
VORREL_TARGET_MISTY1 inline V XorOr(V a, V b, V c) noexcept { return _mm512_ternarylogic_epi64(a, b, c, 0x1E); }

// Table entry x & (64 slices - 1) of each lane: slice x bits 0-5 of each, then the index's bits 6 and up pick one.
template <std::size_t Slices>
VORREL_TARGET_MISTY1 inline V Lookup(const uint16_t* table, V x) noexcept {
    V r[Slices];
    for (std::size_t s = 0; s < Slices; ++s)
        r[s] = _mm512_permutex2var_epi16(Load(table + 64 * s), x, Load(table + 64 * s + 32));
    for (std::size_t bit = 0, n = Slices; n > 1; ++bit, n /= 2) {
        const __mmask32 high = _mm512_test_epi16_mask(x, Splat(64U << bit));
        for (std::size_t s = 0; s < n / 2; ++s) r[s] = _mm512_mask_blend_epi16(high, r[2 * s], r[2 * s + 1]);
    }
    return r[0];
}

VORREL_TARGET_MISTY1 inline V S9(V x) noexcept { return Lookup<8>(kTables.s9.data(), x); }
VORREL_TARGET_MISTY1 inline V S7(V x) noexcept { return Lookup<2>(kTables.s7.data(), x); }

// The class's FI on each lane: x's 9-bit half d9 = x >> 7 and 7-bit half d7. With a = S9(d9) ^ d7 and
// b = S7(d7) ^ a (its low 7 bits: the shift by 9 drops the rest), y = (b << 9 | a) ^ k holds the keyed halves
// d7' = y >> 9 and d9' = y & 0x1FF, and FI = d7' << 9 | (S9(d9') ^ d7').
VORREL_TARGET_MISTY1 inline V FI(V x, V k) noexcept {
    const V a = _mm512_ternarylogic_epi64(S9(_mm512_srli_epi16(x, 7)), x, Splat(0x7F), 0x78);
    const V y = Xor3(_mm512_slli_epi16(Xor(S7(x), a), 9), a, k);
    return Xor3(_mm512_and_si512(y, Splat(0xFE00)), S9(y), _mm512_srli_epi16(y, 9));
}

// One register's lanes' subkeys: K(i) is K_(i mod 8 + 1), KPrime(i) K'_(i mod 8 + 1), as the class indexes.
struct Subkeys {
    const uint16_t (*ek)[kWords];
    [[nodiscard]] VORREL_TARGET_MISTY1 V K(unsigned i) const noexcept { return Load(ek[i & 7]); }
    [[nodiscard]] VORREL_TARGET_MISTY1 V KPrime(unsigned i) const noexcept { return Load(ek[8 + (i & 7)]); }
};

// A 32-bit half of N blocks: hi its big-endian first 16-bit word, lo the second.
template <std::size_t N>
struct Halves {
    V hi[N], lo[N];
};

// x ^= FO(y, r) for each block, block j under keys[j % kGroups]; FO's result is (t1, t0) after its rounds.
template <std::size_t N>
VORREL_TARGET_MISTY1 inline void XorFO(Halves<N>& x, const Halves<N>& y, unsigned r, const Subkeys* keys) noexcept {
    V t0[N], t1[N];
    for (std::size_t j = 0; j < N; ++j) {
        const Subkeys& k = keys[j % kGroups];
        t0[j] = Xor(FI(Xor(y.hi[j], k.K(r)), k.KPrime(r + 5)), y.lo[j]);
    }
    for (std::size_t j = 0; j < N; ++j) {
        const Subkeys& k = keys[j % kGroups];
        t1[j] = Xor(FI(Xor(y.lo[j], k.K(r + 2)), k.KPrime(r + 1)), t0[j]);
    }
    for (std::size_t j = 0; j < N; ++j) {
        const Subkeys& k = keys[j % kGroups];
        t0[j] = Xor(FI(Xor(t0[j], k.K(r + 7)), k.KPrime(r + 3)), t1[j]);
        x.hi[j] = Xor3(x.hi[j], t1[j], k.K(r + 4));
        x.lo[j] = Xor(x.lo[j], t0[j]);
    }
    SecureWipe(t0, sizeof(t0));
    SecureWipe(t1, sizeof(t1));
}

// FL and its inverse on each block: layer m as the class numbers them.
template <bool Inverse, std::size_t N>
VORREL_TARGET_MISTY1 inline void FL(Halves<N>& x, unsigned m, const Subkeys* keys) noexcept {
    const unsigned c = m / 2;
    for (std::size_t j = 0; j < N; ++j) {
        const Subkeys& k = keys[j % kGroups];
        const V and_key = m % 2 == 0 ? k.K(c) : k.KPrime(c + 2);
        const V or_key = m % 2 == 0 ? k.KPrime(c + 6) : k.K(c + 4);
        if (Inverse) {
            x.hi[j] = XorOr(x.hi[j], x.lo[j], or_key);
            x.lo[j] = XorAnd(x.lo[j], x.hi[j], and_key);
        } else {
            x.lo[j] = XorAnd(x.lo[j], x.hi[j], and_key);
            x.hi[j] = XorOr(x.hi[j], x.lo[j], or_key);
        }
    }
}

// N blocks in place, w[j][0..3] block j's words, under keys[j % kGroups]: the class's EncryptLanes and
// DecryptLanes.
template <bool Decrypt, std::size_t N>
VORREL_TARGET_MISTY1 void Crypt(V (&w)[N][kBlockWords], const Subkeys* keys) noexcept {
    Halves<N> d0, d1;
    if (Decrypt) {
        for (std::size_t j = 0; j < N; ++j)
            d1.hi[j] = w[j][0], d1.lo[j] = w[j][1], d0.hi[j] = w[j][2], d0.lo[j] = w[j][3];
        FL<true>(d1, 9, keys);
        FL<true>(d0, 8, keys);
        for (unsigned round = 0; round < 4; ++round) {
            const unsigned r = 6 - 2 * round;
            XorFO(d0, d1, r + 1, keys);
            XorFO(d1, d0, r, keys);
            FL<true>(d0, r, keys);
            FL<true>(d1, r + 1, keys);
        }
        for (std::size_t j = 0; j < N; ++j)
            w[j][0] = d0.hi[j], w[j][1] = d0.lo[j], w[j][2] = d1.hi[j], w[j][3] = d1.lo[j];
    } else {
        for (std::size_t j = 0; j < N; ++j)
            d0.hi[j] = w[j][0], d0.lo[j] = w[j][1], d1.hi[j] = w[j][2], d1.lo[j] = w[j][3];
        for (unsigned r = 0; r < 8; r += 2) {
            FL<false>(d0, r, keys);
            FL<false>(d1, r + 1, keys);
            XorFO(d1, d0, r, keys);
            XorFO(d0, d1, r + 1, keys);
        }
        FL<false>(d1, 9, keys);
        FL<false>(d0, 8, keys);
        for (std::size_t j = 0; j < N; ++j)
            w[j][0] = d1.hi[j], w[j][1] = d1.lo[j], w[j][2] = d0.hi[j], w[j][3] = d0.lo[j];
    }
    SecureWipe(&d0, sizeof(d0));
    SecureWipe(&d1, sizeof(d1));
}

// Each lane's subkeys and chaining values, 32 lanes to a row.
struct alignas(64) Misty1Lanes {
    uint16_t ek[kGroups][kSubkeys][kWords];
    uint16_t iv[kGroups][kBlockWords][kWords];            // E(0)
    uint16_t iv_encrypted[kGroups][kBlockWords][kWords];  // E(E(0)), for block CFB
};

VORREL_TARGET_MISTY1 void Schedule(const uint32_t (*const* columns)[kSha1BatchLanes], std::size_t batches, bool cfb,
                                   Misty1Lanes& out) noexcept {
    // Lane p of a register: lane p of the first batch below 16, else lane p - 16 of the second; the high
    // 16-bit word of a little-endian state word is the odd one.
    alignas(64) uint16_t high_words[kWords];
    for (std::size_t p = 0; p < kWords; ++p) high_words[p] = static_cast<uint16_t>(2 * (p % 16) + 1 + (p / 16) * 32);
    const V high = Load(high_words);
    const V low = _mm512_sub_epi16(high, Splat(1));
    for (std::size_t g = 0; g < kGroups; ++g) {
        // Init keys K1..K8 from the digest's first 16 bytes read big-endian: state words 0-3, high half first.
        V k[kSubkeys];
        for (std::size_t i = 0; i < 4; ++i) {
            const V a = 2 * g < batches ? _mm512_loadu_si512(columns[2 * g][i]) : _mm512_setzero_si512();
            const V b = 2 * g + 1 < batches ? _mm512_loadu_si512(columns[2 * g + 1][i]) : _mm512_setzero_si512();
            k[2 * i] = _mm512_permutex2var_epi16(a, high, b);
            k[2 * i + 1] = _mm512_permutex2var_epi16(a, low, b);
        }
        for (std::size_t i = 0; i < 8; ++i) k[8 + i] = FI(k[i], k[(i + 1) % 8]);
        for (std::size_t i = 0; i < kSubkeys; ++i) Store(out.ek[g][i], k[i]);
        SecureWipe(k, sizeof(k));
    }
    Subkeys keys[kGroups];
    for (std::size_t g = 0; g < kGroups; ++g) keys[g].ek = out.ek[g];
    // The vector rule: E(zero block), and for block CFB's test E(E(0)).
    V w[kGroups][kBlockWords];
    for (auto& block : w) {
        for (V& word : block) word = _mm512_setzero_si512();
    }
    Crypt<false>(w, keys);
    for (std::size_t g = 0; g < kGroups; ++g) {
        for (std::size_t i = 0; i < kBlockWords; ++i) Store(out.iv[g][i], w[g][i]);
    }
    if (cfb) {
        Crypt<false>(w, keys);
        for (std::size_t g = 0; g < kGroups; ++g) {
            for (std::size_t i = 0; i < kBlockWords; ++i) Store(out.iv_encrypted[g][i], w[g][i]);
        }
    }
    SecureWipe(w, sizeof(w));
}

// All 64 lanes whose verifier plaintext has equal halves in this mode, as BlockVerifierOpens works it out:
// block CFB P0 = C0 ^ E(E(0)), P1 = C1 ^ E(C0); CBC P0 = D(C0) ^ E(0), P1 = D(C1) ^ C0.
VORREL_TARGET_MISTY1 void Opens(const Misty1Lanes& lanes, const uint8_t* verifier, uint8_t mode,
                                uint64_t* words) noexcept {
    uint32_t c[2][kBlockWords];
    for (std::size_t h = 0; h < 2; ++h) {
        for (std::size_t i = 0; i < kBlockWords; ++i) c[h][i] = LoadBE16(verifier + 8 * h + 2 * i);
    }
    Subkeys keys[kGroups];
    for (std::size_t g = 0; g < kGroups; ++g) keys[g].ek = lanes.ek[g];
    uint64_t opens = 0;
    if (mode == cmCBC) {
        // D(C0) ^ D(C1) ^ E(0) == C0; blocks 0 .. kGroups - 1 decrypt C0, the next kGroups C1.
        V w[2 * kGroups][kBlockWords];
        for (std::size_t j = 0; j < 2 * kGroups; ++j) {
            for (std::size_t i = 0; i < kBlockWords; ++i) w[j][i] = Splat(c[j / kGroups][i]);
        }
        Crypt<true>(w, keys);
        for (std::size_t g = 0; g < kGroups; ++g) {
            __mmask32 equal = ~__mmask32{0};
            for (std::size_t i = 0; i < kBlockWords; ++i) {
                const V p = Xor3(w[g][i], w[kGroups + g][i], Load(lanes.iv[g][i]));
                equal &= _mm512_cmpeq_epi16_mask(p, Splat(c[0][i]));
            }
            opens |= uint64_t{equal} << (kWords * g);
        }
        SecureWipe(w, sizeof(w));
    } else {
        // E(C0) ^ E(E(0)) == C0 ^ C1
        V w[kGroups][kBlockWords];
        for (auto& block : w) {
            for (std::size_t i = 0; i < kBlockWords; ++i) block[i] = Splat(c[0][i]);
        }
        Crypt<false>(w, keys);
        for (std::size_t g = 0; g < kGroups; ++g) {
            __mmask32 equal = ~__mmask32{0};
            for (std::size_t i = 0; i < kBlockWords; ++i) {
                const V p = Xor(w[g][i], Load(lanes.iv_encrypted[g][i]));
                equal &= _mm512_cmpeq_epi16_mask(p, Splat(c[0][i] ^ c[1][i]));
            }
            opens |= uint64_t{equal} << (kWords * g);
        }
        SecureWipe(w, sizeof(w));
    }
    words[0] = opens;
}

}  // namespace

std::unique_ptr<SearchKernel> MakeMisty1SearchKernel() {
    if (!Sha1BatchPathAvailable(Sha1BatchPath::kAvx512)) return nullptr;
    return std::make_unique<ColumnKernel<kMisty1SearchLanes, Misty1Lanes, Schedule, Opens>>();
}

#else

std::unique_ptr<SearchKernel> MakeMisty1SearchKernel() { return nullptr; }

#endif

}  // namespace vorrel
