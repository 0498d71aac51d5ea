#include "search/SearchRC2.h"

#include <array>
#include <bit>

#include "ciphers/RC2Tables.h"
#include "framework/BlockCipher.h"
#include "framework/Helpers.h"
#include "framework/SecureMemory.h"
#include "framework/X86Intrinsics.h"
#include "search/SearchColumnKernel.h"
#include "search/Sha1Batch.h"

// Windows builds leave it out: the compiler there does not keep 64-byte stack alignment for spilled vectors.
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__)) && !defined(_WIN32)
#define VORREL_SEARCH_RC2 1
#define VORREL_TARGET_RC2 __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2")))
#endif

namespace vorrel {

#if defined(VORREL_SEARCH_RC2)

namespace {

constexpr std::size_t kLanes = kRc2SearchLanes;
constexpr std::size_t kBytes64 = 64;  // byte lanes of a register
constexpr std::size_t kWords = 32;    // 16-bit lanes of one
constexpr std::size_t kByteRegisters = kLanes / kBytes64;
constexpr std::size_t kGroups = kLanes / kWords;  // registers of 16-bit lanes
constexpr std::size_t kKeyBytes = 20;             // T: the digest
constexpr std::size_t kExpanded = 128;            // L[0..127]
constexpr std::size_t kKeyWords = kExpanded / 2;
constexpr std::size_t kBlockWords = 4;  // R0..R3, little-endian
static_assert(kSha1BatchLanes == 16 && kLanes % kBytes64 == 0);

struct alignas(64) Rc2Bytes {
    std::array<uint8_t, 256> pi;
    std::array<uint8_t, kBytes64> digest_byte;  // lane p's state word's top byte in its pair of batches
    std::array<uint8_t, kBytes64> words[2];     // lane p of the first or second word register of a byte one:
                                                // bytes L[2j], L[2j+1] of its lane 32 h + p
};
constexpr Rc2Bytes kBytes = [] {
    Rc2Bytes b{};
    b.pi = detail::PiTable;
    for (std::size_t p = 0; p < kBytes64; ++p)
        b.digest_byte[p] = static_cast<uint8_t>(4 * (p % 16) + 3 + 64 * (p / 16 % 2));
    for (std::size_t h = 0; h < 2; ++h) {
        for (std::size_t p = 0; p < kWords; ++p) {
            b.words[h][2 * p] = static_cast<uint8_t>(kWords * h + p);
            b.words[h][2 * p + 1] = static_cast<uint8_t>(kBytes64 + kWords * h + p);
        }
    }
    return b;
}();

// Each lane's key words and chaining values: a row holds a value of all the lanes, word register g's at 32 g.
struct alignas(64) Rc2Lanes {
    uint16_t k[kKeyWords][kLanes];
    uint16_t iv[kBlockWords][kLanes];            // E(0); also what the last row's mash gather reads past it
    uint16_t iv_encrypted[kBlockWords][kLanes];  // E(E(0)), for block CFB
};

using V = __m512i;

VORREL_TARGET_RC2 inline V Splat16(uint32_t w) noexcept { return _mm512_set1_epi16(static_cast<short>(w)); }
VORREL_TARGET_RC2 inline V Load(const void* p) noexcept { return _mm512_load_si512(p); }
VORREL_TARGET_RC2 inline void Store(void* p, V v) noexcept { _mm512_store_si512(p, v); }
VORREL_TARGET_RC2 inline V Add(V a, V b) noexcept { return _mm512_add_epi16(a, b); }
VORREL_TARGET_RC2 inline V Sub(V a, V b) noexcept { return _mm512_sub_epi16(a, b); }
// (a & b) + (~a & c) of the mixing step: the terms share no bit, so a selection of b's or c's bits by a's.
VORREL_TARGET_RC2 inline V Choose(V a, V b, V c) noexcept { return _mm512_ternarylogic_epi64(a, b, c, 0xCA); }
template <int S>
VORREL_TARGET_RC2 inline V Rotl(V x) noexcept {
    return _mm512_shldi_epi16(x, x, S);
}

// PITABLE[x] on each byte lane: a permutation of each 128-entry half, bit 7 picks one.
struct Pi {
    V half[4];
    [[nodiscard]] VORREL_TARGET_RC2 V operator()(V x) const noexcept {
        const V low = _mm512_permutex2var_epi8(half[0], x, half[1]);
        const V high = _mm512_permutex2var_epi8(half[2], x, half[3]);
        return _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), low, high);
    }
};

// K[x & 63] of each lane of register g, gathered as dwords from its row (the word's byte offset in k) and
// narrowed to their low words.
VORREL_TARGET_RC2 inline V MashWord(const Rc2Lanes& keys, V x, std::size_t g) noexcept {
    alignas(64) static constexpr std::array<uint16_t, kWords> kLaneBytes = [] {
        std::array<uint16_t, kWords> bytes{};
        for (std::size_t p = 0; p < kWords; ++p) bytes[p] = static_cast<uint16_t>(2 * p);
        return bytes;
    }();
    const V lane = Add(Load(kLaneBytes.data()), Splat16(static_cast<uint32_t>(2 * kWords * g)));
    // (x & 63) times a row's bytes, plus the lane's bytes: within k, so it fits the word.
    constexpr unsigned kRowShift = std::countr_zero(sizeof(Rc2Lanes::k[0]));
    static_assert(sizeof(Rc2Lanes::k[0]) == std::size_t{1} << kRowShift && sizeof(Rc2Lanes::k) <= 65536);
    const V offset = _mm512_ternarylogic_epi64(_mm512_slli_epi16(x, kRowShift), Splat16(63U << kRowShift), lane, 0xEA);
// GCC's gather macros of unoptimised builds pass the all-lanes mask 0xFFFF as a signed short.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-conversion"
#endif
    const V low = _mm512_i32gather_epi32(_mm512_cvtepu16_epi32(_mm512_castsi512_si256(offset)), keys.k, 1);
    const V high = _mm512_i32gather_epi32(_mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(offset, 1)), keys.k, 1);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    return _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi32_epi16(low)), _mm512_cvtepi32_epi16(high), 1);
}

// K[i] of the lanes of block j's register.
VORREL_TARGET_RC2 inline V KeyWord(const Rc2Lanes& keys, std::size_t i, std::size_t j) noexcept {
    return Load(keys.k[i] + kWords * (j % kGroups));
}

// Mashing follows mixing rounds 4 and 10; decryption undoes it before 11 and 5 (the class's MashesAfter).
constexpr bool MashesAfter(int round) noexcept { return round == 4 || round == 10; }

// N blocks in place, r[j] block j's words R0..R3, block j under register j % kGroups's keys: the class's
// EncryptLanes and DecryptLanes.
template <bool Decrypt, std::size_t N>
VORREL_TARGET_RC2 void Crypt(V (&r)[N][kBlockWords], const Rc2Lanes& keys) noexcept {
    if (Decrypt) {
        for (int round = 15; round >= 0; --round) {
            const std::size_t i = 4 * static_cast<std::size_t>(round);
            for (std::size_t j = 0; j < N; ++j) {
                V* w = r[j];
                w[3] = Sub(Rotl<11>(w[3]), Add(KeyWord(keys, i + 3, j), Choose(w[2], w[1], w[0])));
                w[2] = Sub(Rotl<13>(w[2]), Add(KeyWord(keys, i + 2, j), Choose(w[1], w[0], w[3])));
                w[1] = Sub(Rotl<14>(w[1]), Add(KeyWord(keys, i + 1, j), Choose(w[0], w[3], w[2])));
                w[0] = Sub(Rotl<15>(w[0]), Add(KeyWord(keys, i, j), Choose(w[3], w[2], w[1])));
            }
            if (!MashesAfter(round - 1)) continue;
            for (std::size_t j = 0; j < N; ++j) {
                V* w = r[j];
                const std::size_t g = j % kGroups;
                w[3] = Sub(w[3], MashWord(keys, w[2], g));
                w[2] = Sub(w[2], MashWord(keys, w[1], g));
                w[1] = Sub(w[1], MashWord(keys, w[0], g));
                w[0] = Sub(w[0], MashWord(keys, w[3], g));
            }
        }
    } else {
        for (int round = 0; round < 16; ++round) {
            const std::size_t i = 4 * static_cast<std::size_t>(round);
            for (std::size_t j = 0; j < N; ++j) {
                V* w = r[j];
                w[0] = Rotl<1>(Add(w[0], Add(KeyWord(keys, i, j), Choose(w[3], w[2], w[1]))));
                w[1] = Rotl<2>(Add(w[1], Add(KeyWord(keys, i + 1, j), Choose(w[0], w[3], w[2]))));
                w[2] = Rotl<3>(Add(w[2], Add(KeyWord(keys, i + 2, j), Choose(w[1], w[0], w[3]))));
                w[3] = Rotl<5>(Add(w[3], Add(KeyWord(keys, i + 3, j), Choose(w[2], w[1], w[0]))));
            }
            if (!MashesAfter(round)) continue;
            for (std::size_t j = 0; j < N; ++j) {
                V* w = r[j];
                const std::size_t g = j % kGroups;
                w[0] = Add(w[0], MashWord(keys, w[3], g));
                w[1] = Add(w[1], MashWord(keys, w[0], g));
                w[2] = Add(w[2], MashWord(keys, w[1], g));
                w[3] = Add(w[3], MashWord(keys, w[2], g));
            }
        }
    }
}

// Init's expansion at T = 20 and T1 = 1024 for each byte lane, then E(0) and, for block CFB, E(E(0)).
VORREL_TARGET_RC2 void Schedule(const uint32_t (*const* columns)[kSha1BatchLanes], std::size_t batches, bool cfb,
                                Rc2Lanes& out) noexcept {
    const Pi pi = {{Load(kBytes.pi.data()), Load(kBytes.pi.data() + 64), Load(kBytes.pi.data() + 128),
                    Load(kBytes.pi.data() + 192)}};
    alignas(64) uint8_t l[kExpanded][kLanes];
    // L[4 s + m] is byte 3 - m of state word s (the digest is big-endian); byte register r's lanes from
    // batches 4 r .. 4 r + 3, a pair to each half.
    const V first_byte = Load(kBytes.digest_byte.data());
    for (std::size_t r = 0; r < kByteRegisters; ++r) {
        for (std::size_t s = 0; s < kKeyBytes / 4; ++s) {
            V words[4];
            for (std::size_t q = 0; q < 4; ++q) {
                words[q] = 4 * r + q < batches ? _mm512_loadu_si512(columns[4 * r + q][s]) : _mm512_setzero_si512();
            }
            for (std::size_t m = 0; m < 4; ++m) {
                const V index = _mm512_sub_epi8(first_byte, _mm512_set1_epi8(static_cast<char>(m)));
                const V low = _mm512_permutex2var_epi8(words[0], index, words[1]);
                const V high = _mm512_permutex2var_epi8(words[2], index, words[3]);
                Store(l[4 * s + m] + kBytes64 * r, _mm512_mask_blend_epi8(0xFFFFFFFF00000000ULL, low, high));
            }
            SecureWipe(words, sizeof(words));
        }
    }
    V last[kByteRegisters];
    for (std::size_t r = 0; r < kByteRegisters; ++r) last[r] = Load(l[kKeyBytes - 1] + kBytes64 * r);
    for (std::size_t i = kKeyBytes; i < kExpanded; ++i) {
        for (std::size_t r = 0; r < kByteRegisters; ++r) {
            last[r] = pi(_mm512_add_epi8(last[r], Load(l[i - kKeyBytes] + kBytes64 * r)));
            Store(l[i] + kBytes64 * r, last[r]);
        }
    }
    // T8 = 128, TM = 0xFF: the reduction touches only L[0].
    for (std::size_t r = 0; r < kByteRegisters; ++r) Store(l[0] + kBytes64 * r, pi(Load(l[0] + kBytes64 * r)));
    for (std::size_t i = 0; i < kKeyWords; ++i) {
        for (std::size_t r = 0; r < kByteRegisters; ++r) {
            const V low = Load(l[2 * i] + kBytes64 * r), high = Load(l[2 * i + 1] + kBytes64 * r);
            for (std::size_t h = 0; h < 2; ++h) {
                Store(out.k[i] + kBytes64 * r + kWords * h,
                      _mm512_permutex2var_epi8(low, Load(kBytes.words[h].data()), high));
            }
        }
    }
    SecureWipe(l, sizeof(l));
    SecureWipe(last, sizeof(last));
    V w[kGroups][kBlockWords];
    for (auto& block : w) {
        for (V& word : block) word = _mm512_setzero_si512();
    }
    Crypt<false>(w, out);
    for (std::size_t g = 0; g < kGroups; ++g) {
        for (std::size_t i = 0; i < kBlockWords; ++i) Store(out.iv[i] + kWords * g, w[g][i]);
    }
    if (cfb) {
        Crypt<false>(w, out);
        for (std::size_t g = 0; g < kGroups; ++g) {
            for (std::size_t i = 0; i < kBlockWords; ++i) Store(out.iv_encrypted[i] + kWords * g, w[g][i]);
        }
    }
    SecureWipe(w, sizeof(w));
}

// The lanes whose verifier plaintext has equal halves in this mode, as BlockVerifierOpens works it out:
// block CFB P0 = C0 ^ E(E(0)), P1 = C1 ^ E(C0); CBC P0 = D(C0) ^ E(0), P1 = D(C1) ^ C0.
VORREL_TARGET_RC2 void Opens(const Rc2Lanes& lanes, const uint8_t* verifier, uint8_t mode, uint64_t* words) noexcept {
    uint32_t c[2][kBlockWords];
    for (std::size_t h = 0; h < 2; ++h) {
        for (std::size_t i = 0; i < kBlockWords; ++i) c[h][i] = LoadLE16(verifier + 8 * h + 2 * i);
    }
    for (std::size_t w = 0; w < kLanes / 64; ++w) words[w] = 0;
    if (mode == cmCBC) {
        // D(C0) ^ D(C1) ^ E(0) == C0; blocks 0 .. kGroups - 1 decrypt C0, the next kGroups C1.
        V w[2 * kGroups][kBlockWords];
        for (std::size_t j = 0; j < 2 * kGroups; ++j) {
            for (std::size_t i = 0; i < kBlockWords; ++i) w[j][i] = Splat16(c[j / kGroups][i]);
        }
        Crypt<true>(w, lanes);
        for (std::size_t g = 0; g < kGroups; ++g) {
            __mmask32 equal = ~__mmask32{0};
            for (std::size_t i = 0; i < kBlockWords; ++i) {
                const V p = _mm512_ternarylogic_epi64(w[g][i], w[kGroups + g][i], Load(lanes.iv[i] + kWords * g), 0x96);
                equal &= _mm512_cmpeq_epi16_mask(p, Splat16(c[0][i]));
            }
            words[g / 2] |= uint64_t{equal} << (kWords * (g % 2));
        }
        SecureWipe(w, sizeof(w));
    } else {
        // E(C0) ^ E(E(0)) == C0 ^ C1
        V w[kGroups][kBlockWords];
        for (auto& block : w) {
            for (std::size_t i = 0; i < kBlockWords; ++i) block[i] = Splat16(c[0][i]);
        }
        Crypt<false>(w, lanes);
        for (std::size_t g = 0; g < kGroups; ++g) {
            __mmask32 equal = ~__mmask32{0};
            for (std::size_t i = 0; i < kBlockWords; ++i) {
                const V p = _mm512_xor_si512(w[g][i], Load(lanes.iv_encrypted[i] + kWords * g));
                equal &= _mm512_cmpeq_epi16_mask(p, Splat16(c[0][i] ^ c[1][i]));
            }
            words[g / 2] |= uint64_t{equal} << (kWords * (g % 2));
        }
        SecureWipe(w, sizeof(w));
    }
}

bool CpuRunsKernel() noexcept {
    __builtin_cpu_init();
    return Sha1BatchPathAvailable(Sha1BatchPath::kAvx512) && __builtin_cpu_supports("avx512vbmi") != 0 &&
           __builtin_cpu_supports("avx512vbmi2") != 0;
}

}  // namespace

std::unique_ptr<SearchKernel> MakeRc2SearchKernel() {
    if (!CpuRunsKernel()) return nullptr;
    return std::make_unique<ColumnKernel<kRc2SearchLanes, Rc2Lanes, Schedule, Opens>>();
}

#else

std::unique_ptr<SearchKernel> MakeRc2SearchKernel() { return nullptr; }

#endif

}  // namespace vorrel
