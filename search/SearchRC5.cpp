#include "search/SearchRC5.h"

#include <array>
#include <span>

#include "framework/BlockCipher.h"
#include "framework/Helpers.h"
#include "framework/SecureMemory.h"
#include "framework/X86Intrinsics.h"
#include "search/SearchColumnKernel.h"
#include "search/Sha1Batch.h"

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#define VORREL_SEARCH_RC5 1
#define VORREL_TARGET_RC5 __attribute__((target("avx512f,avx512bw")))
#endif

namespace vorrel {

#if defined(VORREL_SEARCH_RC5)

namespace {

constexpr std::size_t kRounds = 12;
constexpr std::size_t kTable = 2 * kRounds + 2;  // t = 26 words
constexpr std::size_t kKeyWords = 5;             // c: the 20 digest bytes
constexpr std::size_t kGroups = kRc5SearchLanes / kSha1BatchLanes;
static_assert(kSha1BatchLanes == 16);

// P32 + i Q32 (Rivest, "The RC5 Encryption Algorithm", section 4.3).
constexpr std::array<uint32_t, kTable> kMagic = [] {
    std::array<uint32_t, kTable> table{};
    for (std::size_t i = 0; i < kTable; ++i) table[i] = 0xB7E15163U + static_cast<uint32_t>(i) * 0x9E3779B9U;
    return table;
}();

using V = __m512i;

VORREL_TARGET_RC5 inline V Splat(uint32_t w) noexcept { return _mm512_set1_epi32(static_cast<int>(w)); }
VORREL_TARGET_RC5 inline V Load(const uint32_t* p) noexcept { return _mm512_load_si512(p); }
VORREL_TARGET_RC5 inline void Store(uint32_t* p, V v) noexcept { _mm512_store_si512(p, v); }
VORREL_TARGET_RC5 inline V Add(V a, V b) noexcept { return _mm512_add_epi32(a, b); }
VORREL_TARGET_RC5 inline V Xor(V a, V b) noexcept { return _mm512_xor_si512(a, b); }
// Rotations by each lane's low five bits, as RotateLeft32 and RotateRight32 take them.
VORREL_TARGET_RC5 inline V Rotl(V x, V n) noexcept { return _mm512_rolv_epi32(x, n); }
VORREL_TARGET_RC5 inline V Rotr(V x, V n) noexcept { return _mm512_rorv_epi32(x, n); }

// Each lane's round keys S[0 .. 25], and its chaining values, sixteen lanes to a row.
struct alignas(64) Rc5Lanes {
    uint32_t s[kGroups][kTable][16];
    uint32_t iv[kGroups][2][16];           // E(0): its words A, B
    uint32_t iv_encrypted[kGroups][2][16]  // E(E(0)), for block CFB
        ;
};

// The key schedule of the groups below groups (each sixteen lanes of one batch of state words), then E(0) and,
// for block CFB, E(E(0)). Digest byte 4 k + m is byte 3 - m of columns[k]: the key's little-endian words are the state
// words byte-reversed.
VORREL_TARGET_RC5 void Schedule(const uint32_t (*const* columns)[kSha1BatchLanes], std::size_t groups, bool cfb,
                                Rc5Lanes& out) noexcept {
    const V swap = _mm512_broadcast_i32x4(_mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12));
    V l[kGroups][kKeyWords];
    V a[kGroups], b[kGroups];
    for (std::size_t g = 0; g < kGroups; ++g) {
        for (std::size_t k = 0; k < kKeyWords; ++k) {
            l[g][k] =
                g < groups ? _mm512_shuffle_epi8(_mm512_loadu_si512(columns[g][k]), swap) : _mm512_setzero_si512();
        }
        for (std::size_t i = 0; i < kTable; ++i) Store(out.s[g][i], _mm512_set1_epi32(static_cast<int>(kMagic[i])));
        a[g] = b[g] = _mm512_setzero_si512();
    }
    std::size_t i = 0, j = 0;
    for (std::size_t step = 0; step < 3 * kTable; ++step) {
        for (std::size_t g = 0; g < kGroups; ++g) {
            a[g] = _mm512_rol_epi32(Add(Load(out.s[g][i]), Add(a[g], b[g])), 3);
            Store(out.s[g][i], a[g]);
            const V t = Add(a[g], b[g]);
            b[g] = l[g][j] = Rotl(Add(l[g][j], t), t);
        }
        i = (i + 1) % kTable;
        j = (j + 1) % kKeyWords;
    }
    // E(0), then E(E(0)) for block CFB.
    for (std::size_t pass = 0; pass < (cfb ? 2U : 1U); ++pass) {
        for (std::size_t g = 0; g < kGroups; ++g) {
            a[g] = pass == 0 ? _mm512_setzero_si512() : Load(out.iv[g][0]);
            b[g] = pass == 0 ? _mm512_setzero_si512() : Load(out.iv[g][1]);
            a[g] = Add(a[g], Load(out.s[g][0]));
            b[g] = Add(b[g], Load(out.s[g][1]));
        }
        for (std::size_t r = 1; r <= kRounds; ++r) {
            for (std::size_t g = 0; g < kGroups; ++g) {
                a[g] = Add(Rotl(Xor(a[g], b[g]), b[g]), Load(out.s[g][2 * r]));
                b[g] = Add(Rotl(Xor(b[g], a[g]), a[g]), Load(out.s[g][2 * r + 1]));
            }
        }
        for (std::size_t g = 0; g < kGroups; ++g) {
            Store(pass == 0 ? out.iv[g][0] : out.iv_encrypted[g][0], a[g]);
            Store(pass == 0 ? out.iv[g][1] : out.iv_encrypted[g][1], b[g]);
        }
    }
    SecureWipe(l, sizeof(l));
    SecureWipe(a, sizeof(a));
    SecureWipe(b, sizeof(b));
}

// The lanes whose verifier plaintext has equal halves in this mode, as BlockVerifierOpens works it out: block
// CFB P0 = C0 ^ E(E(0)), P1 = C1 ^ E(C0); CBC P0 = D(C0) ^ E(0), P1 = D(C1) ^ C0. Blocks as little-endian
// words A, B.
VORREL_TARGET_RC5 void Opens(const Rc5Lanes& keys, const uint8_t* verifier, uint8_t mode, uint64_t* words) noexcept {
    const uint32_t c[4] = {LoadLE32(verifier), LoadLE32(verifier + 4), LoadLE32(verifier + 8), LoadLE32(verifier + 12)};
    uint64_t lanes = 0;
    if (mode == cmCBC) {
        V a[kGroups][2], b[kGroups][2];  // D(C0), D(C1)
        for (std::size_t g = 0; g < kGroups; ++g) {
            for (std::size_t h = 0; h < 2; ++h) {
                a[g][h] = Splat(c[2 * h]);
                b[g][h] = Splat(c[2 * h + 1]);
            }
        }
        for (std::size_t r = kRounds; r >= 1; --r) {
            for (std::size_t g = 0; g < kGroups; ++g) {
                const V s0 = Load(keys.s[g][2 * r]), s1 = Load(keys.s[g][2 * r + 1]);
                for (std::size_t h = 0; h < 2; ++h) {
                    b[g][h] = Xor(Rotr(_mm512_sub_epi32(b[g][h], s1), a[g][h]), a[g][h]);
                    a[g][h] = Xor(Rotr(_mm512_sub_epi32(a[g][h], s0), b[g][h]), b[g][h]);
                }
            }
        }
        for (std::size_t g = 0; g < kGroups; ++g) {
            // D(C0) ^ D(C1) ^ E(0) == C0; the final subtractions of S[0], S[1] differ per half.
            const V s0 = Load(keys.s[g][0]), s1 = Load(keys.s[g][1]);
            const V pa = Xor(Xor(_mm512_sub_epi32(a[g][0], s0), _mm512_sub_epi32(a[g][1], s0)), Load(keys.iv[g][0]));
            const V pb = Xor(Xor(_mm512_sub_epi32(b[g][0], s1), _mm512_sub_epi32(b[g][1], s1)), Load(keys.iv[g][1]));
            const __mmask16 equal = _mm512_cmpeq_epi32_mask(pa, Splat(c[0])) & _mm512_cmpeq_epi32_mask(pb, Splat(c[1]));
            lanes |= uint64_t{equal} << (16 * g);
        }
        SecureWipe(a, sizeof(a));
        SecureWipe(b, sizeof(b));
    } else {
        V a[kGroups], b[kGroups];  // E(C0)
        for (std::size_t g = 0; g < kGroups; ++g) {
            a[g] = Add(Splat(c[0]), Load(keys.s[g][0]));
            b[g] = Add(Splat(c[1]), Load(keys.s[g][1]));
        }
        for (std::size_t r = 1; r <= kRounds; ++r) {
            for (std::size_t g = 0; g < kGroups; ++g) {
                a[g] = Add(Rotl(Xor(a[g], b[g]), b[g]), Load(keys.s[g][2 * r]));
                b[g] = Add(Rotl(Xor(b[g], a[g]), a[g]), Load(keys.s[g][2 * r + 1]));
            }
        }
        for (std::size_t g = 0; g < kGroups; ++g) {
            // E(E(0)) ^ E(C0) == C0 ^ C1
            const V pa = Xor(a[g], Load(keys.iv_encrypted[g][0]));
            const V pb = Xor(b[g], Load(keys.iv_encrypted[g][1]));
            const __mmask16 equal =
                _mm512_cmpeq_epi32_mask(pa, Splat(c[0] ^ c[2])) & _mm512_cmpeq_epi32_mask(pb, Splat(c[1] ^ c[3]));
            lanes |= uint64_t{equal} << (16 * g);
        }
        SecureWipe(a, sizeof(a));
        SecureWipe(b, sizeof(b));
    }
    words[0] = lanes;
}

}  // namespace

std::unique_ptr<SearchKernel> MakeRc5SearchKernel() {
    if (!Sha1BatchPathAvailable(Sha1BatchPath::kAvx512)) return nullptr;
    return std::make_unique<ColumnKernel<kRc5SearchLanes, Rc5Lanes, Schedule, Opens>>();
}

#else

std::unique_ptr<SearchKernel> MakeRc5SearchKernel() { return nullptr; }

#endif

}  // namespace vorrel
