#include "search/SearchCast.h"

#include <array>
#include <span>

#include "ciphers/CastTables.h"
#include "framework/BlockCipher.h"
#include "framework/CpuId.h"
#include "framework/Helpers.h"
#include "framework/Lanes.h"
#include "framework/SecureMemory.h"
#include "framework/X86Intrinsics.h"
#include "search/Sha1Batch.h"

// Windows builds leave the kernels out: the compiler there does not keep 64-byte stack alignment for spilled
// vectors, and these spill.
#if defined(VORREL_CPUID_X86) && defined(__GNUC__) && !defined(_WIN32)
#define VORREL_SEARCH_CAST 1
#define VORREL_TARGET_CAST __attribute__((target("avx512f,avx512bw,avx512vbmi")))
#endif

namespace vorrel {

#if defined(VORREL_SEARCH_CAST)

namespace {

constexpr std::size_t kGroups = kCastSearchGroupLanes / kSha1BatchLanes;
static_assert(kSha1BatchLanes == 16 && kGroups == 4);

using V = __m512i;

// S1..S8 as byte planes for the permutations: for box s and byte c (0 the least significant) of its entries,
// entries 0..127 (two registers, one permutation) and the XOR of entries 128..255 with them, which a second
// permutation adds where the index's top bit is set.
struct alignas(64) BoxPlanes {
    uint8_t t[8][4][4][64];  // [box][byte][low 0..63, low 64..127, high ^ low 0..63, high ^ low 64..127][entry]
};
constexpr BoxPlanes kBoxPlanes = [] {
    constexpr const std::array<uint32_t, 256>* kBoxes[8] = {&detail::CastS1, &detail::CastS2, &detail::CastS3,
                                                            &detail::CastS4, &detail::CastS5, &detail::CastS6,
                                                            &detail::CastS7, &detail::CastS8};
    BoxPlanes planes{};
    for (std::size_t s = 0; s < 8; ++s) {
        const std::array<uint32_t, 256>& box = *kBoxes[s];
        for (std::size_t c = 0; c < 4; ++c) {
            for (std::size_t j = 0; j < 64; ++j) {
                const auto byte = [c](uint32_t w) { return static_cast<uint8_t>(w >> (8 * c)); };
                planes.t[s][c][0][j] = byte(box[j]);
                planes.t[s][c][1][j] = byte(box[64 + j]);
                planes.t[s][c][2][j] = byte(box[128 + j] ^ box[j]);
                planes.t[s][c][3][j] = byte(box[192 + j] ^ box[64 + j]);
            }
        }
    }
    return planes;
}();

// The permutations between four 32-bit vectors (lanes 16 g .. 16 g + 15 in vector g) and four byte planes
// (lane j at byte j of each): to planes, plane c byte j is byte c of lane j, taken from vectors 0 and 1 for
// bytes 0..31 and 2 and 3 for the rest; to words, byte 4 l + c of vector g is byte 16 g + l of plane c,
// taken from planes 0 and 1 for c < 2 and 2 and 3 for the rest.
struct alignas(64) TransposeIndices {
    uint8_t to_planes[4][64];
    uint8_t to_words[4][64];
};
constexpr TransposeIndices kTranspose = [] {
    TransposeIndices t{};
    for (std::size_t j = 0; j < 64; ++j) {
        for (std::size_t c = 0; c < 4; ++c)
            t.to_planes[c][j] = static_cast<uint8_t>(64 * ((j >> 4) & 1) + 4 * (j & 15) + c);
    }
    for (std::size_t g = 0; g < 4; ++g) {
        for (std::size_t l = 0; l < 16; ++l) {
            for (std::size_t c = 0; c < 4; ++c)
                t.to_words[g][4 * l + c] = static_cast<uint8_t>(64 * (c & 1) + 16 * g + l);
        }
    }
    return t;
}();
constexpr __mmask64 kUpperHalf = 0xFFFFFFFF00000000ULL;
constexpr __mmask64 kUpperBytePairs = 0xCCCCCCCCCCCCCCCCULL;  // bytes 2 and 3 of each 32-bit lane

VORREL_TARGET_CAST inline V LoadBytes(const uint8_t* p) noexcept { return _mm512_load_si512(p); }

VORREL_TARGET_CAST inline void ToPlanes(const V (&d)[4], V (&p)[4]) noexcept {
    for (std::size_t c = 0; c < 4; ++c) {
        const V index = LoadBytes(kTranspose.to_planes[c]);
        p[c] = _mm512_mask_blend_epi8(kUpperHalf, _mm512_permutex2var_epi8(d[0], index, d[1]),
                                      _mm512_permutex2var_epi8(d[2], index, d[3]));
    }
}

VORREL_TARGET_CAST inline void ToWords(const V (&p)[4], V (&d)[4]) noexcept {
    for (std::size_t g = 0; g < 4; ++g) {
        const V index = LoadBytes(kTranspose.to_words[g]);
        d[g] = _mm512_mask_blend_epi8(kUpperBytePairs, _mm512_permutex2var_epi8(p[0], index, p[1]),
                                      _mm512_permutex2var_epi8(p[2], index, p[3]));
    }
}

// Byte c of box s at each lane's index byte.
VORREL_TARGET_CAST inline V BoxByte(std::size_t s, std::size_t c, V index, __mmask64 high) noexcept {
    const auto& t = kBoxPlanes.t[s][c];
    return _mm512_xor_si512(_mm512_permutex2var_epi8(LoadBytes(t[0]), index, LoadBytes(t[1])),
                            _mm512_maskz_permutex2var_epi8(high, LoadBytes(t[2]), index, LoadBytes(t[3])));
}

// out := box s at each lane's index byte, as planes.
VORREL_TARGET_CAST inline void Lookup(std::size_t s, V index, V (&out)[4]) noexcept {
    const __mmask64 high = _mm512_movepi8_mask(index);
    for (std::size_t c = 0; c < 4; ++c) out[c] = BoxByte(s, c, index, high);
}

// acc ^= box s at each lane's index byte; only plane 0 where low.
template <bool Low = false>
VORREL_TARGET_CAST inline void XorLookup(std::size_t s, V index, V (&acc)[4]) noexcept {
    const __mmask64 high = _mm512_movepi8_mask(index);
    for (std::size_t c = 0; c < (Low ? 1U : 4U); ++c) acc[c] = _mm512_xor_si512(acc[c], BoxByte(s, c, index, high));
}

// 32-bit a := a + b and a := a - b on planes: the carries (borrows) from each byte to the next as masks.
VORREL_TARGET_CAST inline void AddPlanes(V (&a)[4], const V (&b)[4]) noexcept {
    const V ones = _mm512_set1_epi8(-1);
    __mmask64 carry = 0;
    for (std::size_t c = 0; c < 4; ++c) {
        V s = _mm512_add_epi8(a[c], b[c]);
        if (c > 0) {
            const __mmask64 out = _mm512_cmplt_epu8_mask(s, b[c]);
            const __mmask64 through = _mm512_mask_cmpeq_epi8_mask(carry, s, ones);
            s = _mm512_mask_sub_epi8(s, carry, s, ones);
            carry = _kor_mask64(out, through);
        } else {
            carry = _mm512_cmplt_epu8_mask(s, b[c]);
        }
        a[c] = s;
    }
}

VORREL_TARGET_CAST inline void SubPlanes(V (&a)[4], const V (&b)[4]) noexcept {
    const V ones = _mm512_set1_epi8(-1);
    __mmask64 borrow = 0;
    for (std::size_t c = 0; c < 4; ++c) {
        V d = _mm512_sub_epi8(a[c], b[c]);
        const __mmask64 out = _mm512_cmplt_epu8_mask(a[c], b[c]);
        if (c > 0) {
            const __mmask64 through = _mm512_mask_cmpeq_epi8_mask(borrow, d, _mm512_setzero_si512());
            d = _mm512_mask_add_epi8(d, borrow, d, ones);
            borrow = _kor_mask64(out, through);
        } else {
            borrow = out;
        }
        a[c] = d;
    }
}

VORREL_TARGET_CAST inline void XorPlanes(V (&a)[4], const V (&b)[4]) noexcept {
    for (std::size_t c = 0; c < 4; ++c) a[c] = _mm512_xor_si512(a[c], b[c]);
}

// ---- CAST-128 ----

// Groups of 64 lanes whose blocks interleave (E(0) then E(E(0)) is a chain of 32 rounds): four measure 13 %
// faster than two.
constexpr std::size_t kCast128Groups = 4;

// Each lane's subkeys and chaining values: Km and Kr as 32-bit lanes (lane 16 g + l at [g][l]), the
// blocks' words as planes.
struct alignas(64) Cast128Lanes {
    uint32_t km[16][kGroups][16];
    uint32_t kr[16][kGroups][16];
    uint8_t kr_planes[16][64];
    uint8_t iv[2][4][64];            // E(0): its words 0 and 1
    uint8_t iv_encrypted[2][4][64];  // E(E(0)), for block CFB
};

// Quads x0..xF and z0..zF of RFC 2144 section 2.4 as four words of four planes; byte k is the RFC's xk.
using Quad = V[4][4];
VORREL_TARGET_CAST inline V& At(Quad& q, std::size_t k) noexcept { return q[k >> 2][3 - (k & 3)]; }

// One step of the schedule's quad updates, to from from: word i of to is word base[i] of from XOR S5..S8 at four
// bytes (of from for word 0, else of to as it is made) XOR a fifth entry at a byte of from, as ZFromX and
// XFromZ in the class.
struct QuadStep {
    uint8_t base[4];
    uint8_t first[4];  // word 0's four bytes, of from
    uint8_t fifth[4];  // each word's fifth byte, of from
};
constexpr QuadStep kZFromX = {{0, 2, 3, 1}, {0xD, 0xF, 0xC, 0xE}, {0x8, 0xA, 0x9, 0xB}};
constexpr QuadStep kXFromZ = {{2, 0, 1, 3}, {0x5, 0x7, 0x4, 0x6}, {0x0, 0x2, 0x1, 0x3}};
constexpr uint8_t kLaterBytes[3][4] = {{0x0, 0x2, 0x1, 0x3}, {0x7, 0x6, 0x5, 0x4}, {0xA, 0x9, 0xB, 0x8}};
constexpr uint8_t kFifthBox[4] = {6, 7, 4, 5};  // S7, S8, S5, S6

VORREL_TARGET_CAST void Step(Quad& from, Quad& to, const QuadStep& step) noexcept {
    for (std::size_t i = 0; i < 4; ++i) {
        V acc[4] = {from[step.base[i]][0], from[step.base[i]][1], from[step.base[i]][2], from[step.base[i]][3]};
        for (std::size_t n = 0; n < 4; ++n) {
            XorLookup(4 + n, i == 0 ? At(from, step.first[n]) : At(to, kLaterBytes[i - 1][n]), acc);
        }
        XorLookup(kFifthBox[i], At(from, step.fifth[i]), acc);
        for (std::size_t c = 0; c < 4; ++c) to[i][c] = acc[c];
    }
}

// The class's kSubKeyBytes: subkey j of a step is S5[a] ^ S6[b] ^ S7[c] ^ S8[d] ^ S(5+j)[e] of the step's quad.
constexpr uint8_t kSubKeyBytes[4][4][5] = {
    {{0x8, 0x9, 0x7, 0x6, 0x2}, {0xA, 0xB, 0x5, 0x4, 0x6}, {0xC, 0xD, 0x3, 0x2, 0x9}, {0xE, 0xF, 0x1, 0x0, 0xC}},
    {{0x3, 0x2, 0xC, 0xD, 0x8}, {0x1, 0x0, 0xE, 0xF, 0xD}, {0x7, 0x6, 0x8, 0x9, 0x3}, {0x5, 0x4, 0xA, 0xB, 0x7}},
    {{0x3, 0x2, 0xC, 0xD, 0x9}, {0x1, 0x0, 0xE, 0xF, 0xC}, {0x7, 0x6, 0x8, 0x9, 0x2}, {0x5, 0x4, 0xA, 0xB, 0x6}},
    {{0x8, 0x9, 0x7, 0x6, 0x3}, {0xA, 0xB, 0x5, 0x4, 0x7}, {0xC, 0xD, 0x3, 0x2, 0x8}, {0xE, 0xF, 0x1, 0x0, 0xD}},
};

// f1, f2 or f3 (Type 0, 1, 2) of RFC 2144 section 2.2 on planes: f := f(d) with the lanes' masking and
// rotation keys km and kr as 32-bit lanes.
template <std::size_t Type>
VORREL_TARGET_CAST inline void F(const V (&d)[4], const V (&km)[kGroups], const V (&kr)[kGroups], V (&f)[4]) noexcept {
    V w[kGroups];
    ToWords(d, w);
    for (std::size_t g = 0; g < kGroups; ++g) {
        const V t = Type == 0   ? _mm512_add_epi32(km[g], w[g])
                    : Type == 1 ? _mm512_xor_si512(km[g], w[g])
                                : _mm512_sub_epi32(km[g], w[g]);
        w[g] = _mm512_rolv_epi32(t, kr[g]);
    }
    V i[4];
    ToPlanes(w, i);
    V s[4];
    Lookup(0, i[3], f);  // S1 at the most significant byte
    Lookup(1, i[2], s);
    if constexpr (Type == 0) XorPlanes(f, s);
    if constexpr (Type == 1) SubPlanes(f, s);
    if constexpr (Type == 2) AddPlanes(f, s);
    Lookup(2, i[1], s);
    if constexpr (Type == 0) SubPlanes(f, s);
    if constexpr (Type == 1) AddPlanes(f, s);
    if constexpr (Type == 2) XorPlanes(f, s);
    Lookup(3, i[0], s);
    if constexpr (Type == 0) AddPlanes(f, s);
    if constexpr (Type == 1) XorPlanes(f, s);
    if constexpr (Type == 2) SubPlanes(f, s);
}

// Round i of RFC 2144 section 2.2 on planes: f1, f2, f3 in turn; r becomes l ^ f, l the old r.
template <std::size_t Type>
VORREL_TARGET_CAST inline void Round(V (&l)[4], V (&r)[4], const uint32_t (&km)[kGroups][16],
                                     const uint32_t (&kr)[kGroups][16]) noexcept {
    V m[kGroups], n[kGroups];
    for (std::size_t g = 0; g < kGroups; ++g) {
        m[g] = _mm512_load_si512(km[g]);
        n[g] = _mm512_load_si512(kr[g]);
    }
    V f[4];
    F<Type>(r, m, n, f);
    for (std::size_t c = 0; c < 4; ++c) {
        const V t = _mm512_xor_si512(l[c], f[c]);
        l[c] = r[c];
        r[c] = t;
    }
}

// N blocks (words l, r) through the 16 rounds in place, block b under keys[b], rounds interleaved; the result
// block is (r, l).
template <std::size_t N, bool Decrypt>
VORREL_TARGET_CAST void Crypt(const Cast128Lanes* const (&keys)[N], V (&l)[N][4], V (&r)[N][4]) noexcept {
    VORREL_UNROLL
    for (std::size_t k = 0; k < 16; ++k) {
        const std::size_t i = Decrypt ? 15 - k : k;
        for (std::size_t b = 0; b < N; ++b) {
            if (i % 3 == 0) {
                Round<0>(l[b], r[b], keys[b]->km[i], keys[b]->kr[i]);
            } else if (i % 3 == 1) {
                Round<1>(l[b], r[b], keys[b]->km[i], keys[b]->kr[i]);
            } else {
                Round<2>(l[b], r[b], keys[b]->km[i], keys[b]->kr[i]);
            }
        }
    }
}

VORREL_TARGET_CAST inline void SplatWord(uint32_t w, V (&p)[4]) noexcept {
    for (std::size_t c = 0; c < 4; ++c) p[c] = _mm512_set1_epi8(static_cast<char>(w >> (8 * c)));
}

VORREL_TARGET_CAST inline void LoadPlanes(const uint8_t (&from)[4][64], V (&p)[4]) noexcept {
    for (std::size_t c = 0; c < 4; ++c) p[c] = LoadBytes(from[c]);
}

VORREL_TARGET_CAST inline void StorePlanes(const V (&p)[4], uint8_t (&to)[4][64]) noexcept {
    for (std::size_t c = 0; c < 4; ++c) _mm512_store_si512(to[c], p[c]);
}

VORREL_TARGET_CAST inline __mmask64 Equal(const V (&a)[4], const V (&b)[4]) noexcept {
    __mmask64 equal = ~__mmask64{0};
    for (std::size_t c = 0; c < 4; ++c) equal &= _mm512_cmpeq_epi8_mask(a[c], b[c]);
    return equal;
}

// The key schedule of one group of 64 lanes from the batches of columns below batches (each sixteen lanes of
// state words; the key is the digest's first 16 bytes, state words 0..3 big-endian).
VORREL_TARGET_CAST void KeySchedule128(const uint32_t (*const* columns)[kSha1BatchLanes], std::size_t groups,
                                       Cast128Lanes& out) noexcept {
    Quad x, z;
    for (std::size_t i = 0; i < 4; ++i) {
        V w[kGroups];
        for (std::size_t g = 0; g < kGroups; ++g)
            w[g] = g < groups ? _mm512_loadu_si512(columns[g][i]) : _mm512_setzero_si512();
        ToPlanes(w, x[i]);
        SecureWipe(w, sizeof(w));
    }
    // Two passes of four steps give K1..K16, then K17..K32, of which only the low five bits (Kr) are kept.
    for (std::size_t pass = 0; pass < 2; ++pass) {
        for (std::size_t step = 0; step < 4; ++step) {
            if (step % 2 == 0) {
                Step(x, z, kZFromX);
            } else {
                Step(z, x, kXFromZ);
            }
            Quad& source = step % 2 == 0 ? z : x;
            for (std::size_t j = 0; j < 4; ++j) {
                const uint8_t(&bytes)[5] = kSubKeyBytes[step][j];
                V acc[4] = {_mm512_setzero_si512(), _mm512_setzero_si512(), _mm512_setzero_si512(),
                            _mm512_setzero_si512()};
                const std::size_t boxes[5] = {4, 5, 6, 7, 4 + j};
                const std::size_t n = 4 * step + j;
                if (pass == 0) {
                    for (std::size_t e = 0; e < 5; ++e) XorLookup(boxes[e], At(source, bytes[e]), acc);
                    V words[kGroups];
                    ToWords(acc, words);
                    for (std::size_t g = 0; g < kGroups; ++g) _mm512_store_si512(out.km[n][g], words[g]);
                    SecureWipe(words, sizeof(words));
                } else {
                    for (std::size_t e = 0; e < 5; ++e) XorLookup<true>(boxes[e], At(source, bytes[e]), acc);
                    _mm512_store_si512(out.kr_planes[n], _mm512_and_si512(acc[0], _mm512_set1_epi8(31)));
                    for (std::size_t g = 0; g < kGroups; ++g) {
                        _mm512_store_si512(out.kr[n][g],
                                           _mm512_cvtepu8_epi32(_mm_load_si128(
                                               reinterpret_cast<const __m128i*>(out.kr_planes[n] + 16 * g))));
                    }
                }
                SecureWipe(acc, sizeof(acc));
            }
        }
    }
    SecureWipe(x, sizeof(x));
    SecureWipe(z, sizeof(z));
}

// The key schedules of N groups of 64 lanes, then E(0) and, for block CFB, E(E(0)) for all of them at once.
template <std::size_t N>
VORREL_TARGET_CAST void Schedule128(const uint32_t (*const* columns)[kSha1BatchLanes], std::size_t batches, bool cfb,
                                    Cast128Lanes* out) noexcept {
    const Cast128Lanes* keys[N];
    for (std::size_t h = 0; h < N; ++h) {
        const std::size_t first = kGroups * h;
        KeySchedule128(columns + first, batches > first ? batches - first : 0, out[h]);
        keys[h] = &out[h];
    }
    // The vector rule: the chaining value is E(zero block); block CFB's test needs E(E(0)) too.
    V l[N][4], r[N][4];
    for (std::size_t h = 0; h < N; ++h) {
        SplatWord(0, l[h]);
        SplatWord(0, r[h]);
    }
    Crypt<N, false>(keys, l, r);
    for (std::size_t h = 0; h < N; ++h) {
        StorePlanes(r[h], out[h].iv[0]);
        StorePlanes(l[h], out[h].iv[1]);
    }
    if (cfb) {
        for (std::size_t h = 0; h < N; ++h) {
            LoadPlanes(out[h].iv[0], l[h]);
            LoadPlanes(out[h].iv[1], r[h]);
        }
        Crypt<N, false>(keys, l, r);
        for (std::size_t h = 0; h < N; ++h) {
            StorePlanes(r[h], out[h].iv_encrypted[0]);
            StorePlanes(l[h], out[h].iv_encrypted[1]);
        }
    }
    SecureWipe(l, sizeof(l));
    SecureWipe(r, sizeof(r));
}

// Each group's lanes whose verifier plaintext has equal halves in this mode, as BlockVerifierOpens works it
// out: block CFB P0 = C0 ^ E(E(0)), P1 = C1 ^ E(C0); CBC P0 = D(C0) ^ E(0), P1 = D(C1) ^ C0. Blocks as
// big-endian words.
template <std::size_t N>
VORREL_TARGET_CAST void Opens128(const Cast128Lanes* keys, const uint8_t* verifier, uint8_t mode,
                                 uint64_t* lanes) noexcept {
    const uint32_t c[4] = {LoadBE32(verifier), LoadBE32(verifier + 4), LoadBE32(verifier + 8), LoadBE32(verifier + 12)};
    V x[4];
    if (mode == cmCBC) {
        // Block 2 h is D(C0) of group h, block 2 h + 1 its D(C1).
        const Cast128Lanes* pair_keys[2 * N];
        V l[2 * N][4], r[2 * N][4];
        for (std::size_t b = 0; b < 2 * N; ++b) {
            pair_keys[b] = &keys[b / 2];
            SplatWord(c[2 * (b % 2)], l[b]);
            SplatWord(c[2 * (b % 2) + 1], r[b]);
        }
        Crypt<2 * N, true>(pair_keys, l, r);
        // D(C0) ^ E(0) == D(C1) ^ C0, word by word: (r0, l0) and (r1, l1).
        for (std::size_t h = 0; h < N; ++h) {
            LoadPlanes(keys[h].iv[0], x);
            XorPlanes(r[2 * h], x);
            LoadPlanes(keys[h].iv[1], x);
            XorPlanes(l[2 * h], x);
            SplatWord(c[0], x);
            XorPlanes(r[2 * h + 1], x);
            SplatWord(c[1], x);
            XorPlanes(l[2 * h + 1], x);
            lanes[h] = Equal(r[2 * h], r[2 * h + 1]) & Equal(l[2 * h], l[2 * h + 1]);
        }
        SecureWipe(l, sizeof(l));
        SecureWipe(r, sizeof(r));
    } else {
        const Cast128Lanes* group_keys[N];
        V l[N][4], r[N][4];  // E(C0)
        for (std::size_t h = 0; h < N; ++h) {
            group_keys[h] = &keys[h];
            SplatWord(c[0], l[h]);
            SplatWord(c[1], r[h]);
        }
        Crypt<N, false>(group_keys, l, r);
        // E(E(0)) ^ E(C0) == C0 ^ C1
        for (std::size_t h = 0; h < N; ++h) {
            LoadPlanes(keys[h].iv_encrypted[0], x);
            XorPlanes(r[h], x);
            LoadPlanes(keys[h].iv_encrypted[1], x);
            XorPlanes(l[h], x);
            SplatWord(c[0] ^ c[2], x);
            const uint64_t first = Equal(r[h], x);
            SplatWord(c[1] ^ c[3], x);
            lanes[h] = first & Equal(l[h], x);
        }
        SecureWipe(l, sizeof(l));
        SecureWipe(r, sizeof(r));
    }
    SecureWipe(x, sizeof(x));
}

// ---- CAST-256 ----

// Groups of 64 lanes whose steps interleave: the schedule's octaves are each a chain of eight dependent round
// functions, which one group alone leaves waiting on their latency (two measure 30 % faster than one; four
// only 2 % faster than two, with twice the keys to hold).
constexpr std::size_t kCast256Groups = 2;

// Each lane's subkeys and chaining values: Km as 32-bit lanes, Kr (five bits) as one byte plane, the blocks'
// words a..d as planes.
struct alignas(64) Cast256Lanes {
    uint32_t km[48][kGroups][16];    // quad-round i's at 4 i .. 4 i + 3
    uint8_t kr[48][64];              // laid out the same way
    uint8_t iv[4][4][64];            // E(0)
    uint8_t iv_encrypted[4][4][64];  // E(E(0)), for block CFB
};

// Tm and Tr of each octave, as the class generates them.
struct ScheduleTable {
    uint32_t tm[24][8];
    uint32_t tr[24][8];
};
constexpr ScheduleTable kSchedule = [] {
    ScheduleTable table{};
    detail::Cast256ScheduleConstants t;
    for (std::size_t o = 0; o < 24; ++o) {
        t.Next();
        for (std::size_t j = 0; j < 8; ++j) {
            table.tm[o][j] = t.tm[j];
            table.tr[o][j] = t.tr[j];
        }
    }
    return table;
}();

// target ^= f(d), Type as F's.
template <std::size_t Type>
VORREL_TARGET_CAST inline void XorF(V (&target)[4], const V (&d)[4], const V (&km)[kGroups],
                                    const V (&kr)[kGroups]) noexcept {
    V f[4];
    F<Type>(d, km, kr, f);
    XorPlanes(target, f);
}

// x.target ^= f(x.input) with subkey n of the lanes, as a step of RFC 2612's Q and QBAR, in each of N groups.
template <std::size_t Type, std::size_t N>
VORREL_TARGET_CAST inline void QuadStep256(const Cast256Lanes* keys, std::size_t n, V (&x)[N][4][4], std::size_t target,
                                           std::size_t input) noexcept {
    for (std::size_t h = 0; h < N; ++h) {
        V km[kGroups], kr[kGroups];
        for (std::size_t g = 0; g < kGroups; ++g) {
            km[g] = _mm512_load_si512(keys[h].km[n][g]);
            kr[g] = _mm512_cvtepu8_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(keys[h].kr[n] + 16 * g)));
        }
        XorF<Type>(x[h][target], x[h][input], km, kr);
    }
}

// N groups' blocks (words a..d as planes) through the 12 quad-rounds in place: encryption Q(0)..Q(5) then
// QBAR(6)..QBAR(11); decryption Q(11)..Q(6) then QBAR(5)..QBAR(0), as the class's Lanes.
template <bool Decrypt, std::size_t N>
VORREL_TARGET_CAST void Crypt256(const Cast256Lanes* keys, V (&x)[N][4][4]) noexcept {
    for (std::size_t q = 0; q < 12; ++q) {
        const std::size_t at = 4 * (Decrypt ? 11 - q : q);
        if (q < 6) {
            QuadStep256<0>(keys, at, x, 2, 3);
            QuadStep256<1>(keys, at + 1, x, 1, 2);
            QuadStep256<2>(keys, at + 2, x, 0, 1);
            QuadStep256<0>(keys, at + 3, x, 3, 0);
        } else {
            QuadStep256<0>(keys, at + 3, x, 3, 0);
            QuadStep256<2>(keys, at + 2, x, 0, 1);
            QuadStep256<1>(keys, at + 1, x, 1, 2);
            QuadStep256<0>(keys, at, x, 2, 3);
        }
    }
}

// RFC 2612's forward octave W(o) on kappa a..h of N groups: g ^= f1(h), f ^= f2(g), ..., h ^= f2(a), with the
// octave's Tm and Tr, the same in every lane.
template <std::size_t N>
VORREL_TARGET_CAST void Octave(V (&k)[N][8][4], std::size_t o) noexcept {
    VORREL_UNROLL
    for (std::size_t j = 0; j < 8; ++j) {
        const std::size_t target = (14 - j) % 8;  // g, f, e, d, c, b, a, h
        const std::size_t input = 7 - j;          // h, g, f, e, d, c, b, a
        V km[kGroups], kr[kGroups];
        for (std::size_t g = 0; g < kGroups; ++g) {
            km[g] = _mm512_set1_epi32(static_cast<int>(kSchedule.tm[o][j]));
            kr[g] = _mm512_set1_epi32(static_cast<int>(kSchedule.tr[o][j]));
        }
        for (std::size_t h = 0; h < N; ++h) {
            if (j % 3 == 0) {
                XorF<0>(k[h][target], k[h][input], km, kr);
            } else if (j % 3 == 1) {
                XorF<1>(k[h][target], k[h][input], km, kr);
            } else {
                XorF<2>(k[h][target], k[h][input], km, kr);
            }
        }
    }
}

// The key schedule of N groups of 64 lanes from the first batches of columns (each sixteen lanes of state
// words; the key is the digest's 20 bytes, state words 0..4 big-endian, zero-padded to 256 bits), then E(0)
// and, for block CFB, E(E(0)).
template <std::size_t N>
VORREL_TARGET_CAST void Schedule256(const uint32_t (*const* columns)[kSha1BatchLanes], std::size_t batches, bool cfb,
                                    Cast256Lanes* out) noexcept {
    V k[N][8][4];
    for (std::size_t h = 0; h < N; ++h) {
        for (std::size_t i = 0; i < 8; ++i) {
            V w[kGroups];
            for (std::size_t g = 0; g < kGroups; ++g) {
                const std::size_t b = kGroups * h + g;
                w[g] = i < 5 && b < batches ? _mm512_loadu_si512(columns[b][i]) : _mm512_setzero_si512();
            }
            ToPlanes(w, k[h][i]);
            SecureWipe(w, sizeof(w));
        }
    }
    // Kr from a, c, e, g and Km from h, f, d, b after each two octaves.
    constexpr std::size_t kRotation[4] = {0, 2, 4, 6};
    constexpr std::size_t kMasking[4] = {7, 5, 3, 1};
    for (std::size_t i = 0; i < 12; ++i) {
        Octave(k, 2 * i);
        Octave(k, 2 * i + 1);
        for (std::size_t h = 0; h < N; ++h) {
            for (std::size_t j = 0; j < 4; ++j) {
                _mm512_store_si512(out[h].kr[4 * i + j], _mm512_and_si512(k[h][kRotation[j]][0], _mm512_set1_epi8(31)));
                V words[kGroups];
                ToWords(k[h][kMasking[j]], words);
                for (std::size_t g = 0; g < kGroups; ++g) _mm512_store_si512(out[h].km[4 * i + j][g], words[g]);
                SecureWipe(words, sizeof(words));
            }
        }
    }
    SecureWipe(k, sizeof(k));
    V x[N][4][4];
    for (auto& block : x) {
        for (auto& word : block) SplatWord(0, word);
    }
    Crypt256<false>(out, x);
    for (std::size_t h = 0; h < N; ++h) {
        for (std::size_t w = 0; w < 4; ++w) StorePlanes(x[h][w], out[h].iv[w]);
    }
    if (cfb) {
        Crypt256<false>(out, x);
        for (std::size_t h = 0; h < N; ++h) {
            for (std::size_t w = 0; w < 4; ++w) StorePlanes(x[h][w], out[h].iv_encrypted[w]);
        }
    }
    SecureWipe(x, sizeof(x));
}

// Each group's lanes whose verifier plaintext has equal halves in this mode, as BlockVerifierOpens works it out
// for a 16-byte block: block CFB P = C ^ E(E(0)), CBC P = D(C) ^ E(0). Blocks as big-endian words a..d.
template <std::size_t N>
VORREL_TARGET_CAST void Opens256(const Cast256Lanes* keys, const uint8_t* verifier, uint8_t mode,
                                 uint64_t* lanes) noexcept {
    const uint32_t c[4] = {LoadBE32(verifier), LoadBE32(verifier + 4), LoadBE32(verifier + 8), LoadBE32(verifier + 12)};
    V x[N][4][4], y[4];
    if (mode == cmCBC) {
        for (auto& block : x) {
            for (std::size_t w = 0; w < 4; ++w) SplatWord(c[w], block[w]);
        }
        Crypt256<true>(keys, x);
        for (std::size_t h = 0; h < N; ++h) {
            for (std::size_t w = 0; w < 4; ++w) {
                LoadPlanes(keys[h].iv[w], y);
                XorPlanes(x[h][w], y);
            }
        }
    } else {
        for (std::size_t h = 0; h < N; ++h) {
            for (std::size_t w = 0; w < 4; ++w) {
                LoadPlanes(keys[h].iv_encrypted[w], x[h][w]);
                SplatWord(c[w], y);
                XorPlanes(x[h][w], y);
            }
        }
    }
    for (std::size_t h = 0; h < N; ++h) lanes[h] = Equal(x[h][0], x[h][2]) & Equal(x[h][1], x[h][3]);
    SecureWipe(x, sizeof(x));
    SecureWipe(y, sizeof(y));
}

// ---- The kernels ----

// N groups of 64 lanes keyed by Schedule, tested by Opens.
template <typename Keys, std::size_t N,
          void (*Schedule)(const uint32_t (*const*)[kSha1BatchLanes], std::size_t, bool, Keys*),
          void (*Opens)(const Keys*, const uint8_t*, uint8_t, uint64_t*)>
class CastKernel final : public SearchKernel {
public:
    CastKernel() = default;
    ~CastKernel() override { Wipe(); }
    CastKernel(const CastKernel&) = delete;
    CastKernel& operator=(const CastKernel&) = delete;

    [[nodiscard]] std::size_t Lanes() const noexcept override { return kLanes; }
    [[nodiscard]] bool TakesDigests() const noexcept override { return false; }

    void Key(const SearchGroup& group, std::size_t first, std::size_t count, std::span<const uint8_t> modes) override {
        const uint32_t(*batches[kBatches])[kSha1BatchLanes] = {};
        const std::size_t used = (count + kSha1BatchLanes - 1) / kSha1BatchLanes;
        for (std::size_t b = 0; b < used; ++b) batches[b] = group.columns[first / kSha1BatchLanes + b];
        bool cfb = false;
        for (const uint8_t mode : modes) cfb = cfb || mode != cmCBC;
        Schedule(batches, used, cfb, lanes_);
        count_ = count;
    }

    void Test(const uint8_t* verifier, std::span<const uint8_t> modes, SearchLaneMask* opens) override {
        for (std::size_t m = 0; m < modes.size(); ++m) {
            uint64_t lanes[N];
            Opens(lanes_, verifier, modes[m], lanes);
            for (std::size_t h = 0; h < SearchLaneMask::Words(count_); ++h) {
                const std::size_t held = count_ - 64 * h;
                opens[m].words[h] = lanes[h] & (held >= 64 ? ~uint64_t{0} : (uint64_t{1} << held) - 1);
            }
        }
    }

    void Wipe() noexcept override { SecureWipe(lanes_, sizeof(lanes_)); }

private:
    static constexpr std::size_t kLanes = N * kCastSearchGroupLanes;
    static constexpr std::size_t kBatches = kLanes / kSha1BatchLanes;
    Keys lanes_[N]{};
    std::size_t count_ = 0;
};

bool CpuRunsCastKernels() noexcept {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
           __builtin_cpu_supports("avx512vbmi") != 0;
}

}  // namespace

std::unique_ptr<SearchKernel> MakeCast128SearchKernel() {
    if (!CpuRunsCastKernels()) return nullptr;
    return std::make_unique<
        CastKernel<Cast128Lanes, kCast128Groups, Schedule128<kCast128Groups>, Opens128<kCast128Groups>>>();
}

std::unique_ptr<SearchKernel> MakeCast256SearchKernel() {
    if (!CpuRunsCastKernels()) return nullptr;
    return std::make_unique<
        CastKernel<Cast256Lanes, kCast256Groups, Schedule256<kCast256Groups>, Opens256<kCast256Groups>>>();
}

#else

std::unique_ptr<SearchKernel> MakeCast128SearchKernel() { return nullptr; }
std::unique_ptr<SearchKernel> MakeCast256SearchKernel() { return nullptr; }

#endif

}  // namespace vorrel
