#include "search/SearchTwofish.h"

#include <algorithm>
#include <array>
#include <span>

#include "ciphers/TwofishTables.h"
#include "framework/BlockCipher.h"
#include "framework/Helpers.h"
#include "framework/SecureMemory.h"
#include "framework/X86Intrinsics.h"

// The wide path needs AVX-512 with VBMI (q0, q1 as in-register byte tables) and GFNI (the MDS products); Windows
// builds leave it out, as they do the sliced DES (the compiler there does not keep 64-byte stack alignment for
// spilled vectors).
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__)) && !defined(_WIN32)
#define VORREL_SEARCH_TWOFISH_WIDE 1
#define VORREL_TARGET_TWOFISH __attribute__((target("avx512f,avx512bw,avx512vbmi,gfni")))
#endif

namespace vorrel {

namespace {

constexpr std::size_t kSide = 8;                 // candidates whose blocks interleave
constexpr std::size_t kStages = 3;               // k: 160 bits pad to 192, three 64-bit key pairs
constexpr std::size_t kLanes = kSha1BatchLanes;  // of one batch of state words
constexpr std::size_t kBatches = kTwofishSearchLanes / kLanes;
static_assert(kLanes == 16 && kLanes % kSide == 0 && kTwofishSearchLanes % kLanes == 0);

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
struct alignas(64) TwofishLanes {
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

// The class's Init for the count candidates of one batch of state words (none: columns may be null), then E(0)
// and (for block CFB) E(E(0)). Init reads the zero-padded digest as little-endian words: the state words
// byte-reversed, so the key pairs are (M0, M1) = columns 0, 1, (M2, M3) = 2, 3, (M4, M5) = 4 and zero.
void Schedule(const uint32_t (*columns)[kSha1BatchLanes], std::size_t count, bool cfb, TwofishLanes& out) noexcept {
    for (std::size_t lane = 0; lane < kLanes; ++lane) {
        uint32_t m[6] = {};
        for (std::size_t i = 0; i < 5; ++i) m[i] = lane < count ? ByteSwap32(columns[i][lane]) : 0;
        // S = (S2, S1, S0) with S(k-1-i) from pair i; g's h takes S2 first.
        out.s[2][lane] = detail::TwofishRsEncode(m[0], m[1]);
        out.s[1][lane] = detail::TwofishRsEncode(m[2], m[3]);
        out.s[0][lane] = detail::TwofishRsEncode(m[4], m[5]);
        for (std::size_t i = 0; i < 20; ++i) {
            const uint32_t x = static_cast<uint32_t>(i) * 0x02020202U;
            const uint32_t a = H(x, m[0], m[2], m[4]);
            const uint32_t b = RotateLeft32(H(x + 0x01010101U, m[1], m[3], m[5]), 8);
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

#if defined(VORREL_SEARCH_TWOFISH_WIDE)

using V = __m512i;

// Byte masks of a register of sixteen words: the bytes whose position j takes q1 in that stage.
constexpr uint64_t Q1Bytes(const std::array<bool, 4>& uses_q1) noexcept {
    uint64_t mask = 0;
    for (std::size_t b = 0; b < 64; ++b) mask |= uint64_t{uses_q1[b % 4]} << b;
    return mask;
}

// The GF(2) matrix of the product by c in the MDS field, as GF2P8AFFINEQB reads it: row i (bit i of the
// product) in byte 7 - i, its bit n set when bit i of c x^n is.
constexpr uint64_t ProductMatrix(uint32_t (*product)(uint32_t)) noexcept {
    uint64_t matrix = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        uint64_t row = 0;
        for (std::size_t n = 0; n < 8; ++n) row |= uint64_t{(product(1U << n) >> i) & 1U} << n;
        matrix |= row << (8 * (7 - i));
    }
    return matrix;
}

// PSHUFB patterns that move byte `from[i]` of each word to byte i (0xFF: zero), within each 16-byte lane.
struct alignas(64) Pattern {
    uint8_t bytes[64];
};
constexpr Pattern WordPattern(std::array<uint8_t, 4> from) noexcept {
    Pattern p{};
    for (std::size_t b = 0; b < 64; ++b)
        p.bytes[b] = from[b % 4] == 0xFF ? 0x80 : static_cast<uint8_t>((b % 16) / 4 * 4 + from[b % 4]);
    return p;
}

// The MDS rows (01 EF 5B 5B), (5B EF EF 01), (EF 5B 01 EF), (EF 01 EF 5B) as the bytes each product comes from:
// 01 once per row, 5B and EF up to twice.
constexpr Pattern kFrom01 = WordPattern({0, 3, 2, 1});
constexpr Pattern kFrom5B[2] = {WordPattern({2, 0, 1, 3}), WordPattern({3, 0xFF, 0xFF, 0xFF})};
constexpr Pattern kFromEF[2] = {WordPattern({1, 1, 0, 0}), WordPattern({0xFF, 2, 3, 2})};

// Each byte of a word through its stage's q (q0 and q1 in registers, two 128-entry halves each) or the MDS.
struct WideTables {
    V q0[4], q1[4];
    V mul_5b, mul_ef;
    V from_01, from_5b[2], from_ef[2];
};

VORREL_TARGET_TWOFISH inline V LoadPattern(const Pattern& p) noexcept { return _mm512_load_si512(p.bytes); }

VORREL_TARGET_TWOFISH inline void LoadTables(WideTables& t) noexcept {
    for (std::size_t i = 0; i < 4; ++i) {
        t.q0[i] = _mm512_loadu_si512(detail::Q0.data() + 64 * i);
        t.q1[i] = _mm512_loadu_si512(detail::Q1.data() + 64 * i);
    }
    t.mul_5b = _mm512_set1_epi64(static_cast<long long>(ProductMatrix(detail::TwofishMul5B)));
    t.mul_ef = _mm512_set1_epi64(static_cast<long long>(ProductMatrix(detail::TwofishMulEF)));
    t.from_01 = LoadPattern(kFrom01);
    for (std::size_t i = 0; i < 2; ++i) {
        t.from_5b[i] = LoadPattern(kFrom5B[i]);
        t.from_ef[i] = LoadPattern(kFromEF[i]);
    }
}

template <uint64_t Q1>
VORREL_TARGET_TWOFISH inline V Q(const WideTables& t, V x) noexcept {
    const __mmask64 high = _mm512_movepi8_mask(x);
    const V a = _mm512_mask_blend_epi8(high, _mm512_permutex2var_epi8(t.q0[0], x, t.q0[1]),
                                       _mm512_permutex2var_epi8(t.q0[2], x, t.q0[3]));
    const V b = _mm512_mask_blend_epi8(high, _mm512_permutex2var_epi8(t.q1[0], x, t.q1[1]),
                                       _mm512_permutex2var_epi8(t.q1[2], x, t.q1[3]));
    return _mm512_mask_blend_epi8(Q1, a, b);
}

VORREL_TARGET_TWOFISH inline V Xor3(V a, V b, V c) noexcept { return _mm512_ternarylogic_epi32(a, b, c, 0x96); }

// The last q and the MDS multiply of h.
VORREL_TARGET_TWOFISH inline V Mds(const WideTables& t, V y) noexcept {
    y = Q<Q1Bytes(detail::kLastUsesQ1)>(t, y);
    const V a = _mm512_gf2p8affine_epi64_epi8(y, t.mul_5b, 0);
    const V b = _mm512_gf2p8affine_epi64_epi8(y, t.mul_ef, 0);
    const V three = Xor3(_mm512_shuffle_epi8(y, t.from_01), _mm512_shuffle_epi8(a, t.from_5b[0]),
                         _mm512_shuffle_epi8(a, t.from_5b[1]));
    return Xor3(three, _mm512_shuffle_epi8(b, t.from_ef[0]), _mm512_shuffle_epi8(b, t.from_ef[1]));
}

// h for k = 3 from the stage keyed by list word 1 on: y is already q(2) of the input ^ L2.
VORREL_TARGET_TWOFISH inline V HFromStage1(const WideTables& t, V y, V l0, V l1) noexcept {
    y = _mm512_xor_si512(Q<Q1Bytes(detail::kStageUsesQ1[1])>(t, y), l1);
    y = _mm512_xor_si512(Q<Q1Bytes(detail::kStageUsesQ1[0])>(t, y), l0);
    return Mds(t, y);
}

VORREL_TARGET_TWOFISH inline V WideG(const WideTables& t, V x, const V (&s)[kStages]) noexcept {
    return HFromStage1(t, _mm512_xor_si512(Q<Q1Bytes(detail::kStageUsesQ1[2])>(t, x), s[2]), s[0], s[1]);
}

VORREL_TARGET_TWOFISH inline V Load(const uint32_t* p) noexcept { return _mm512_load_si512(p); }
VORREL_TARGET_TWOFISH inline V Splat(uint32_t w) noexcept { return _mm512_set1_epi32(static_cast<int>(w)); }
VORREL_TARGET_TWOFISH inline V Add(V a, V b) noexcept { return _mm512_add_epi32(a, b); }

// One round of each batch: a and b into g, c and d changed, with subkeys i and i + 1.
template <bool Decrypt>
VORREL_TARGET_TWOFISH inline void WideRound(const WideTables& t, const TwofishLanes (&keys)[kBatches],
                                            const V (&s)[kBatches][kStages], const V (&a)[kBatches],
                                            const V (&b)[kBatches], V (&c)[kBatches], V (&d)[kBatches],
                                            std::size_t i) noexcept {
    for (std::size_t n = 0; n < kBatches; ++n) {
        const V t0 = WideG(t, a[n], s[n]), t1 = WideG(t, _mm512_rol_epi32(b[n], 8), s[n]);
        const V sum = Add(t0, t1);
        if constexpr (Decrypt) {
            c[n] = _mm512_xor_si512(_mm512_rol_epi32(c[n], 1), Add(sum, Load(keys[n].k[i])));
            d[n] = _mm512_ror_epi32(_mm512_xor_si512(d[n], Add(Add(sum, t1), Load(keys[n].k[i + 1]))), 1);
        } else {
            c[n] = _mm512_ror_epi32(_mm512_xor_si512(c[n], Add(sum, Load(keys[n].k[i]))), 1);
            d[n] = _mm512_xor_si512(_mm512_rol_epi32(d[n], 1), Add(Add(sum, t1), Load(keys[n].k[i + 1])));
        }
    }
}

// Blocks w[b][0..3] of batch b's lanes through the 16 rounds in place, as Crypt runs them.
template <bool Decrypt>
VORREL_TARGET_TWOFISH void WideCrypt(const WideTables& t, const TwofishLanes (&keys)[kBatches],
                                     V (&w)[kBatches][4]) noexcept {
    V s[kBatches][kStages], r0[kBatches], r1[kBatches], r2[kBatches], r3[kBatches];
    const std::size_t in = Decrypt ? 4 : 0;
    for (std::size_t b = 0; b < kBatches; ++b) {
        for (std::size_t m = 0; m < kStages; ++m) s[b][m] = Load(keys[b].s[m]);
        const TwofishLanes& k = keys[b];
        r0[b] = _mm512_xor_si512(w[b][Decrypt ? 2 : 0], Load(k.k[in + (Decrypt ? 2 : 0)]));
        r1[b] = _mm512_xor_si512(w[b][Decrypt ? 3 : 1], Load(k.k[in + (Decrypt ? 3 : 1)]));
        r2[b] = _mm512_xor_si512(w[b][Decrypt ? 0 : 2], Load(k.k[in + (Decrypt ? 0 : 2)]));
        r3[b] = _mm512_xor_si512(w[b][Decrypt ? 1 : 3], Load(k.k[in + (Decrypt ? 1 : 3)]));
    }
    for (std::size_t pass = 0; pass < 8; ++pass) {
        if constexpr (Decrypt) {
            const std::size_t k = 36 - 4 * pass;
            WideRound<true>(t, keys, s, r2, r3, r0, r1, k + 2);
            WideRound<true>(t, keys, s, r0, r1, r2, r3, k);
        } else {
            const std::size_t k = 8 + 4 * pass;
            WideRound<false>(t, keys, s, r0, r1, r2, r3, k);
            WideRound<false>(t, keys, s, r2, r3, r0, r1, k + 2);
        }
    }
    const std::size_t out = Decrypt ? 0 : 4;
    for (std::size_t b = 0; b < kBatches; ++b) {
        const TwofishLanes& k = keys[b];
        w[b][0] = _mm512_xor_si512(Decrypt ? r0[b] : r2[b], Load(k.k[out]));
        w[b][1] = _mm512_xor_si512(Decrypt ? r1[b] : r3[b], Load(k.k[out + 1]));
        w[b][2] = _mm512_xor_si512(Decrypt ? r2[b] : r0[b], Load(k.k[out + 2]));
        w[b][3] = _mm512_xor_si512(Decrypt ? r3[b] : r1[b], Load(k.k[out + 3]));
    }
    SecureWipe(s, sizeof(s));
    SecureWipe(r0, sizeof(r0));
    SecureWipe(r1, sizeof(r1));
    SecureWipe(r2, sizeof(r2));
    SecureWipe(r3, sizeof(r3));
}

VORREL_TARGET_TWOFISH inline V RsRemainder(V x) noexcept {
    const V b = _mm512_srli_epi32(x, 24);
    const V g2 = _mm512_mask_xor_epi32(_mm512_and_si512(_mm512_slli_epi32(b, 1), Splat(0xFF)),
                                       _mm512_test_epi32_mask(b, Splat(0x80)),
                                       _mm512_and_si512(_mm512_slli_epi32(b, 1), Splat(0xFF)), Splat(0x4D));
    const V g3 =
        Xor3(_mm512_srli_epi32(b, 1), g2, _mm512_maskz_mov_epi32(_mm512_test_epi32_mask(b, Splat(1)), Splat(0xA6)));
    return Xor3(Xor3(_mm512_slli_epi32(x, 8), _mm512_slli_epi32(g3, 24), _mm512_slli_epi32(g2, 16)),
                _mm512_slli_epi32(g3, 8), b);
}

VORREL_TARGET_TWOFISH inline V RsEncode(V even, V odd) noexcept {
    V r = odd;
    for (int i = 0; i < 4; ++i) r = RsRemainder(r);
    r = _mm512_xor_si512(r, even);
    for (int i = 0; i < 4; ++i) r = RsRemainder(r);
    return r;
}

// q(2) of each byte of i * 0x01010101 for the 40 h inputs of the subkeys, and for the odd ones (whose L2 is
// the zero pad) q(1) of that as well.
constexpr std::array<uint32_t, 40> kStage2Of = [] {
    std::array<uint32_t, 40> words{};
    for (std::size_t i = 0; i < 40; ++i)
        for (std::size_t j = 0; j < 4; ++j) words[i] |= uint32_t{StageQ(2, j)[i]} << (8 * j);
    return words;
}();
constexpr std::array<uint32_t, 20> kStage1OfOdd = [] {
    std::array<uint32_t, 20> words{};
    for (std::size_t i = 0; i < 20; ++i)
        for (std::size_t j = 0; j < 4; ++j) words[i] |= uint32_t{StageQ(1, j)[StageQ(2, j)[2 * i + 1]]} << (8 * j);
    return words;
}();

// Schedule of both batches at once (a null batch keyed from zeros), then E(0) and for block CFB E(E(0)).
VORREL_TARGET_TWOFISH void WideSchedule(const uint32_t (*const* batches)[kSha1BatchLanes], bool cfb,
                                        TwofishLanes (&out)[kBatches]) noexcept {
    WideTables t;
    LoadTables(t);
    const V swap = _mm512_broadcast_i32x4(_mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12));
    V m[kBatches][5];
    for (std::size_t b = 0; b < kBatches; ++b) {
        for (std::size_t i = 0; i < 5; ++i)
            m[b][i] = batches[b] != nullptr ? _mm512_shuffle_epi8(_mm512_loadu_si512(batches[b][i]), swap)
                                            : _mm512_setzero_si512();
        _mm512_store_si512(out[b].s[2], RsEncode(m[b][0], m[b][1]));
        _mm512_store_si512(out[b].s[1], RsEncode(m[b][2], m[b][3]));
        _mm512_store_si512(out[b].s[0], RsEncode(m[b][4], _mm512_setzero_si512()));
    }
    for (std::size_t i = 0; i < 20; ++i) {
        for (std::size_t b = 0; b < kBatches; ++b) {
            const V a = HFromStage1(t, _mm512_xor_si512(Splat(kStage2Of[2 * i]), m[b][4]), m[b][0], m[b][2]);
            const V odd = _mm512_xor_si512(
                Q<Q1Bytes(detail::kStageUsesQ1[0])>(t, _mm512_xor_si512(Splat(kStage1OfOdd[i]), m[b][3])), m[b][1]);
            const V c = _mm512_rol_epi32(Mds(t, odd), 8);
            _mm512_store_si512(out[b].k[2 * i], Add(a, c));
            _mm512_store_si512(out[b].k[2 * i + 1], _mm512_rol_epi32(Add(Add(a, c), c), 9));
        }
    }
    V w[kBatches][4];
    for (auto& block : w)
        for (V& word : block) word = _mm512_setzero_si512();
    WideCrypt<false>(t, out, w);
    for (std::size_t b = 0; b < kBatches; ++b)
        for (std::size_t i = 0; i < 4; ++i) _mm512_store_si512(out[b].iv[i], w[b][i]);
    if (cfb) {
        WideCrypt<false>(t, out, w);
        for (std::size_t b = 0; b < kBatches; ++b)
            for (std::size_t i = 0; i < 4; ++i) _mm512_store_si512(out[b].iv_encrypted[i], w[b][i]);
    }
    SecureWipe(m, sizeof(m));
    SecureWipe(w, sizeof(w));
}

// Opens for both batches: block CFB from E(E(0)) alone, CBC through the decryption.
VORREL_TARGET_TWOFISH uint64_t WideOpens(const TwofishLanes (&keys)[kBatches], const uint8_t* verifier,
                                         uint8_t mode) noexcept {
    const uint32_t c[4] = {LoadLE32(verifier), LoadLE32(verifier + 4), LoadLE32(verifier + 8), LoadLE32(verifier + 12)};
    V p[kBatches][4];
    if (mode == cmCBC) {
        WideTables t;
        LoadTables(t);
        for (auto& block : p)
            for (std::size_t i = 0; i < 4; ++i) block[i] = Splat(c[i]);
        WideCrypt<true>(t, keys, p);
        for (std::size_t b = 0; b < kBatches; ++b)
            for (std::size_t i = 0; i < 4; ++i) p[b][i] = _mm512_xor_si512(p[b][i], Load(keys[b].iv[i]));
    } else {
        for (std::size_t b = 0; b < kBatches; ++b)
            for (std::size_t i = 0; i < 4; ++i) p[b][i] = _mm512_xor_si512(Splat(c[i]), Load(keys[b].iv_encrypted[i]));
    }
    uint64_t lanes = 0;
    for (std::size_t b = 0; b < kBatches; ++b) {
        const __mmask16 equal = _mm512_cmpeq_epi32_mask(p[b][0], p[b][2]) & _mm512_cmpeq_epi32_mask(p[b][1], p[b][3]);
        lanes |= uint64_t{equal} << (kLanes * b);
    }
    SecureWipe(p, sizeof(p));
    return lanes;
}

bool WideAvailable() noexcept {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
           __builtin_cpu_supports("avx512vbmi") != 0 && __builtin_cpu_supports("gfni") != 0;
}

#endif

// Wide: the AVX-512 path, a batch to a register; else the portable one, eight lanes' blocks side by side.
class TwofishKernel final : public SearchKernel {
public:
    explicit TwofishKernel(bool wide) : wide_(wide) {}
    ~TwofishKernel() override { Wipe(); }
    TwofishKernel(const TwofishKernel&) = delete;
    TwofishKernel& operator=(const TwofishKernel&) = delete;

    [[nodiscard]] std::size_t Lanes() const noexcept override { return kTwofishSearchLanes; }
    [[nodiscard]] bool TakesDigests() const noexcept override { return false; }

    void Key(const SearchGroup& group, std::size_t first, std::size_t count, std::span<const uint8_t> modes) override {
        bool cfb = false;
        for (const uint8_t mode : modes) cfb = cfb || mode != cmCBC;
        const uint32_t(*batches[kBatches])[kSha1BatchLanes] = {};
        for (std::size_t b = 0; b * kLanes < count; ++b) batches[b] = group.columns[first / kSha1BatchLanes + b];
#if defined(VORREL_SEARCH_TWOFISH_WIDE)
        if (wide_) {
            WideSchedule(batches, cfb, batches_);
            count_ = count;
            return;
        }
#endif
        for (std::size_t b = 0; b < kBatches; ++b) {
            const std::size_t lanes = count > b * kLanes ? std::min(count - b * kLanes, kLanes) : 0;
            Schedule(batches[b], lanes, cfb, batches_[b]);
        }
        count_ = count;
    }

    void Test(const uint8_t* verifier, std::span<const uint8_t> modes, SearchLaneMask* opens) override {
        const uint64_t held = (uint64_t{1} << count_) - 1;
        for (std::size_t m = 0; m < modes.size(); ++m) {
            uint64_t lanes = 0;
#if defined(VORREL_SEARCH_TWOFISH_WIDE)
            if (wide_) lanes = WideOpens(batches_, verifier, modes[m]);
#endif
            if (!wide_) {
                for (std::size_t b = 0; b < kBatches; ++b)
                    lanes |= Opens(batches_[b], verifier, modes[m]) << (kLanes * b);
            }
            opens[m].words[0] = lanes & held;
        }
    }

    void Wipe() noexcept override { SecureWipe(batches_, sizeof(batches_)); }

private:
    const bool wide_;
    TwofishLanes batches_[kBatches] = {};
    std::size_t count_ = 0;
};

}  // namespace

std::unique_ptr<SearchKernel> MakeTwofishSearchKernel() {
#if defined(VORREL_SEARCH_TWOFISH_WIDE)
    if (WideAvailable()) return std::make_unique<TwofishKernel>(true);
#endif
    return nullptr;
}

std::unique_ptr<SearchKernel> MakePortableTwofishSearchKernel() { return std::make_unique<TwofishKernel>(false); }

}  // namespace vorrel
