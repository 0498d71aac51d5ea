#include "search/SearchIce.h"

#include <array>
#include <bit>
#include <span>
#include <type_traits>
#include <utility>

#include "ciphers/IceTables.h"
#include "framework/AlgorithmIds.h"
#include "framework/BlockCipher.h"
#include "framework/Helpers.h"
#include "framework/SecureMemory.h"
#include "framework/X86Intrinsics.h"
#include "search/Sha1Batch.h"

// Windows builds take the scalar lanes: the compiler there does not keep 64-byte stack alignment for spilled
// vectors (as for the bit-sliced DES).
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__)) && !defined(_WIN32)
#define VORREL_SEARCH_ICE_AVX512 1
#define VORREL_TARGET_ICE __attribute__((target("avx512f,avx512bw,avx512vl")))
#endif

namespace vorrel {

namespace {

constexpr std::size_t kRow = kSha1BatchLanes;            // lanes to a row: one batch of state words
constexpr std::size_t kRows = kIceSearchLanes / kRow;    // rows a group of the kernel spans
constexpr std::size_t kMostChains = 3 * kRows;           // E(C0), D(C0) and D(C1) of every row
constexpr uint64_t kTurnInvert = 0x0FFFFFFFFFFFFFFFULL;  // what one turn of the key words inverts
static_assert(kRows == 2);

using IceSBoxes = std::array<std::array<uint32_t, 1024>, 4>;

// Level 0 is Thin-ICE, 1 ICE, 2 ICE-2, as the class's InitIce takes them.
constexpr std::size_t RoundsOf(int level) noexcept { return level > 0 ? 16 * static_cast<std::size_t>(level) : 8; }

// Where subkey k comes from in the class's schedule: the key's 64-bit group (bytes 8 g .. 8 g + 7) and how
// many turns its words have had (the forward build takes turns 0..7 of group g into subkeys 8 g.., the
// backward build turns 8..15 into subkeys rounds - 8 - 8 g..; the turn also picks the rotation order).
struct SubkeySource {
    std::size_t group = 0;
    std::size_t turn = 0;
};

template <int Level>
constexpr std::array<SubkeySource, RoundsOf(Level)> kSources = [] {
    constexpr std::size_t rounds = RoundsOf(Level);
    std::array<SubkeySource, rounds> sources{};
    const std::size_t groups = Level > 0 ? static_cast<std::size_t>(Level) : 1;
    for (std::size_t g = 0; g < groups; ++g) {
        for (std::size_t t = 0; t < 8; ++t) {
            sources[8 * g + t] = {g, t};
            if (Level > 0) sources[rounds - 8 - 8 * g + t] = {g, 8 + t};
        }
    }
    return sources;
}();

// The key words interleaved (KeyNibbles) after t turns are the first ones turned right by 4 t bits with this
// inverted: a turn moves every word's bits up by one and inverts the fifteen that do not wrap round, so the
// nibble of bit j moves to bit j + 1's place, inverted but where it wraps.
constexpr std::array<uint64_t, 16> kTurnInversions = [] {
    std::array<uint64_t, 16> inversions{};
    for (std::size_t t = 1; t < 16; ++t) inversions[t] = std::rotr(inversions[t - 1], 4) ^ kTurnInvert;
    return inversions;
}();

// The nibbles of x at r, r + 3, .. below 16, packed from nibble 0 up.
constexpr uint64_t EveryThirdNibble(uint64_t x, std::size_t r) noexcept {
    x = (x >> (4 * r)) & 0xF00F00F00F00F00FULL;
    x = (x | (x >> 8)) & 0x00FF0000FF0000FFULL;
    return (x & 0xFF) | ((x >> 16) & 0xFF00) | ((x >> 32) & 0xFF0000);
}
static_assert(EveryThirdNibble(0xFEDCBA9876543210ULL, 0) == 0xFC9630 &&
              EveryThirdNibble(0xFEDCBA9876543210ULL, 1) == 0xDA741 &&
              EveryThirdNibble(0xFEDCBA9876543210ULL, 2) == 0xEB852);

// Subkey word w takes the key words' bits w, w + 3, .., w + 12 in turn, four words to a bit, the first in the
// word's top nibble: with the nibble of bit j at nibble 15 - j (KeyNibbles), after t turns the nibbles
// c = 3 - w + t, c + 3, .., c + 12 of the first words taken twice over (nibble i + 16 as nibble i), from the
// word's lowest nibble up. Thirds holds those nibbles by their place modulo 3, each class packed in order
// (thirds[c % 3] from nibble c % 3 up), so a word is five nibbles in a row of one of them.
constexpr std::array<uint64_t, 3> Thirds(uint64_t nibbles) noexcept {
    const uint64_t e0 = EveryThirdNibble(nibbles, 0), e1 = EveryThirdNibble(nibbles, 1);
    const uint64_t e2 = EveryThirdNibble(nibbles, 2);
    // Class 0 has six nibbles below 16 and goes on at 18 (class 2 of the second copy); the others five, on at
    // 16 (class 0) and 17 (class 1).
    return {e0 | (e2 << 24), e1 | (e0 << 20), e2 | (e1 << 20)};
}

// What the turns invert of each subkey word: the same nibbles of kTurnInversions[t].
constexpr std::array<std::array<uint32_t, 3>, 16> kWordInversions = [] {
    std::array<std::array<uint32_t, 3>, 16> inversions{};
    for (std::size_t t = 0; t < 16; ++t) {
        for (std::size_t w = 0; w < 3; ++w) {
            // Not turned: the inversions are of the turned words.
            const std::size_t c = 3 - w;
            inversions[t][w] = static_cast<uint32_t>((Thirds(kTurnInversions[t])[c % 3] >> (4 * (c / 3))) & 0xFFFFF);
        }
    }
    return inversions;
}();

// x with bits mask and mask << shift exchanged (mask's bits and those shift above them disjoint).
constexpr uint64_t SwapBits(uint64_t x, uint64_t mask, int shift) noexcept {
    const uint64_t t = (x ^ (x >> shift)) & mask;
    return x ^ t ^ (t << shift);
}

// The four key words of one group as the schedule reads them with rotation order kr = 0: nibble 15 - j holds
// bit j of words 0, 1, 2, 3 (from its top bit down). Words 3 and 2 are the group's first big-endian state
// word, 1 and 0 the next (InitIce reads word 3 - j from bytes 2 j, 2 j + 1). Each state word's halves
// interleaved bit by bit, the two pairs 2 bits by 2, then the nibbles in the reverse order.
constexpr uint64_t KeyNibbles(uint32_t first, uint32_t second) noexcept {
    uint64_t x = (uint64_t{std::rotl(second, 16)} << 32) | std::rotl(first, 16);
    x = SwapBits(x, 0x0000FF000000FF00ULL, 8);
    x = SwapBits(x, 0x00F000F000F000F0ULL, 4);
    x = SwapBits(x, 0x0C0C0C0C0C0C0C0CULL, 2);
    x = SwapBits(x, 0x2222222222222222ULL, 1);
    x = SwapBits(x, 0x00000000FFFF0000ULL, 16);
    x = SwapBits(x, 0x0000FF000000FF00ULL, 8);
    x = SwapBits(x, 0x00F000F000F000F0ULL, 4);
    x = SwapBits(x, 0x0C0C0C0C0C0C0C0CULL, 2);
    x = std::rotl(x, 32);
    x = ((x >> 16) & 0x0000FFFF0000FFFFULL) | ((x & 0x0000FFFF0000FFFFULL) << 16);
    x = ((x >> 8) & 0x00FF00FF00FF00FFULL) | ((x & 0x00FF00FF00FF00FFULL) << 8);
    return ((x >> 4) & 0x0F0F0F0F0F0F0F0FULL) | ((x & 0x0F0F0F0F0F0F0F0FULL) << 4);
}
// Bit j of word 0 (the second state word's low half) at bit 4 (15 - j) + 3, of word 3 (the first's high
// half) at bit 4 (15 - j).
static_assert(KeyNibbles(0, 0x0001) == 0x8000000000000000ULL && KeyNibbles(0, 0x8000) == 0x8ULL);
static_assert(KeyNibbles(0, 0x00010000) == 0x4000000000000000ULL && KeyNibbles(0x0001, 0) == 0x2000000000000000ULL);
static_assert(KeyNibbles(0x00010000, 0) == 0x1000000000000000ULL && KeyNibbles(0x80000000, 0) == 0x1ULL);
static_assert(KeyNibbles(0x00020000, 0x00000004) == 0x0180000000000000ULL);

// Rotation order kr reads words kr, kr + 1, .. from the nibble's top bit down: each nibble turned left a bit
// per step of kr.
constexpr uint64_t TurnNibbles(uint64_t x) noexcept {
    return ((x << 1) & 0xEEEEEEEEEEEEEEEEULL) | ((x >> 3) & 0x1111111111111111ULL);
}

// Each lane's subkeys as three 20-bit words (the left and right XOR words, the swap mask) rows of lanes
// side by side, and its chaining values.
template <std::size_t Rounds>
struct alignas(64) IceLanes {
    uint32_t subkeys[Rounds][3][kIceSearchLanes];
    uint32_t iv[2][kIceSearchLanes];            // E(0): its big-endian words
    uint32_t iv_encrypted[2][kIceSearchLanes];  // E(E(0)), for block CFB
};

// Subkey K's three words from its key group's thirds (thirds[g][kr]) in its rotation order, for one lane.
template <int Level, std::size_t K>
inline void PickSubkey(const std::array<uint64_t, 3> (*thirds)[4], std::size_t lane,
                       IceLanes<RoundsOf(Level)>& out) noexcept {
    constexpr SubkeySource source = kSources<Level>[K];
    const std::array<uint64_t, 3>& from = thirds[source.group][detail::IceKeyRot[source.turn]];
    auto word = [&](auto w) {
        constexpr std::size_t c = 3 - w() + source.turn;
        out.subkeys[K][w()][lane] =
            static_cast<uint32_t>((from[c % 3] >> (4 * (c / 3))) & 0xFFFFF) ^ kWordInversions[source.turn][w()];
    };
    word(std::integral_constant<std::size_t, 0>{});
    word(std::integral_constant<std::size_t, 1>{});
    word(std::integral_constant<std::size_t, 2>{});
}

template <int Level, std::size_t... K>
inline void PickSubkeys(const std::array<uint64_t, 3> (*thirds)[4], std::size_t lane, IceLanes<RoundsOf(Level)>& out,
                        std::index_sequence<K...> /*subkeys*/) noexcept {
    (PickSubkey<Level, K>(thirds, lane, out), ...);
}

// Lane `lane`'s subkeys from its digest's state words: per key group, the thirds of the key words in each
// rotation order (the nibble turns commute with the packing), then every word five nibbles of one of them.
template <int Level>
void ScheduleLane(const uint32_t (*columns)[kRow], std::size_t at, std::size_t lane,
                  IceLanes<RoundsOf(Level)>& out) noexcept {
    constexpr std::size_t groups = Level > 0 ? static_cast<std::size_t>(Level) : 1;
    std::array<uint64_t, 3> thirds[groups][4];
    for (std::size_t g = 0; g < groups; ++g) {
        thirds[g][0] = Thirds(KeyNibbles(columns[2 * g][at], columns[2 * g + 1][at]));
        for (std::size_t kr = 1; kr < 4; ++kr) {
            for (std::size_t c = 0; c < 3; ++c) thirds[g][kr][c] = TurnNibbles(thirds[g][kr - 1][c]);
        }
    }
    PickSubkeys<Level>(thirds, lane, out, std::make_index_sequence<RoundsOf(Level)>{});
    SecureWipe(thirds, sizeof(thirds));
}

// Chain n of a run: row n % kRows of the lanes, decrypted where bit n of Decrypts is set (its subkeys from the
// other end), its halves l[n], r[n] as the class's block functions hold them.
constexpr bool Decrypts(unsigned decrypts, std::size_t n) noexcept { return ((decrypts >> n) & 1U) != 0; }

// The round function of one lane, as the class's F: E-expansion, keyed swap, subkey, the four merged S-boxes.
inline uint32_t LaneF(const IceSBoxes& s, uint32_t p, uint32_t k0, uint32_t k1, uint32_t swap) noexcept {
    const uint32_t tl = ((p >> 16) & 0x3FF) | (std::rotr(p, 14) & 0xFFC00);
    const uint32_t tr = (p & 0x3FF) | ((p << 2) & 0xFFC00);
    const uint32_t t = swap & (tl ^ tr);
    const uint32_t al = tl ^ t ^ k0;
    const uint32_t ar = tr ^ t ^ k1;
    return s[0][al >> 10] | s[1][al & 0x3FF] | s[2][ar >> 10] | s[3][ar & 0x3FF];
}

// Four lanes to a loop step: the rest is the loop's own bookkeeping, and the round is short enough that it
// counts. (The whole loop unrolled, every chain's, would outgrow the instruction cache.)
#if defined(__GNUC__)
#define VORREL_ICE_UNROLL_4 _Pragma("GCC unroll 4")
#else
#define VORREL_ICE_UNROLL_4
#endif

// The chains' rounds in scalar lanes, every lane of every chain in one round before the next round, so the
// table loads of independent blocks overlap. Without Last, the last round is left out: l is final, r not.
template <std::size_t Rounds, std::size_t N, unsigned Decrypt, bool Last>
void CryptLanes(const IceLanes<Rounds>& keys, const IceSBoxes& s, uint32_t (*l)[kRow], uint32_t (*r)[kRow]) noexcept {
    for (std::size_t i = 0; i < Rounds; i += 2) {
        for (std::size_t n = 0; n < N; ++n) {
            const uint32_t(*k)[kIceSearchLanes] = keys.subkeys[Decrypts(Decrypt, n) ? Rounds - 1 - i : i];
            const std::size_t at = kRow * (n % kRows);
            VORREL_ICE_UNROLL_4
            for (std::size_t j = 0; j < kRow; ++j)
                l[n][j] ^= LaneF(s, r[n][j], k[0][at + j], k[1][at + j], k[2][at + j]);
        }
        if (!Last && i + 2 == Rounds) break;
        for (std::size_t n = 0; n < N; ++n) {
            const uint32_t(*k)[kIceSearchLanes] = keys.subkeys[Decrypts(Decrypt, n) ? Rounds - 2 - i : i + 1];
            const std::size_t at = kRow * (n % kRows);
            VORREL_ICE_UNROLL_4
            for (std::size_t j = 0; j < kRow; ++j)
                r[n][j] ^= LaneF(s, l[n][j], k[0][at + j], k[1][at + j], k[2][at + j]);
        }
    }
}

#if defined(VORREL_SEARCH_ICE_AVX512)

using V = __m512i;

VORREL_TARGET_ICE inline V Load(const uint32_t* p) noexcept { return _mm512_loadu_si512(p); }
VORREL_TARGET_ICE inline void Store(uint32_t* p, V v) noexcept { _mm512_storeu_si512(p, v); }

// Sixteen lookups in one S-box. GCC's gather macro (used at -O0) passes its all-lanes mask as a signed value.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-conversion"
#endif
VORREL_TARGET_ICE inline V Lookup(const std::array<uint32_t, 1024>& table, V index) noexcept {
    return _mm512_i32gather_epi32(index, table.data(), 4);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// p ^= F(q) for sixteen lanes, k the round's three subkey words of their row. The four S-box inputs are the
// 10-bit fields of q at 24 (turning round), 16, 8 and 0; the swap mask's halves exchange bits between the
// first and third, the second and fourth.
VORREL_TARGET_ICE inline V Round(V p, V q, const IceSBoxes& s, const uint32_t (*k)[kIceSearchLanes],
                                 std::size_t at) noexcept {
    const V low = _mm512_set1_epi32(0x3FF);
    const V i0 = _mm512_and_si512(_mm512_ror_epi32(q, 24), low);
    const V i1 = _mm512_and_si512(_mm512_srli_epi32(q, 16), low);
    const V i2 = _mm512_and_si512(_mm512_srli_epi32(q, 8), low);
    const V i3 = _mm512_and_si512(q, low);
    const V k0 = Load(k[0] + at), k1 = Load(k[1] + at), swap = Load(k[2] + at);
    // ternary logic 0x28: (a ^ b) & c; 0x96: a ^ b ^ c; 0xFE: a | b | c; 0x1E: a ^ (b | c).
    const V t_high = _mm512_ternarylogic_epi32(i0, i2, _mm512_srli_epi32(swap, 10), 0x28);
    const V t_low = _mm512_ternarylogic_epi32(i1, i3, _mm512_and_si512(swap, low), 0x28);
    const V a0 = _mm512_ternarylogic_epi32(i0, t_high, _mm512_srli_epi32(k0, 10), 0x96);
    const V a1 = _mm512_ternarylogic_epi32(i1, t_low, _mm512_and_si512(k0, low), 0x96);
    const V a2 = _mm512_ternarylogic_epi32(i2, t_high, _mm512_srli_epi32(k1, 10), 0x96);
    const V a3 = _mm512_ternarylogic_epi32(i3, t_low, _mm512_and_si512(k1, low), 0x96);
    const V s0 = Lookup(s[0], a0);
    const V s1 = Lookup(s[1], a1);
    const V s2 = Lookup(s[2], a2);
    const V s3 = Lookup(s[3], a3);
    return _mm512_ternarylogic_epi32(p, _mm512_ternarylogic_epi32(s0, s1, s2, 0xFE), s3, 0x1E);
}

// The schedule of eight lanes at once, a lane to each 64-bit element: the same steps as ScheduleLane.
VORREL_TARGET_ICE inline V Splat64(uint64_t x) noexcept { return _mm512_set1_epi64(static_cast<long long>(x)); }

template <int Shift>
VORREL_TARGET_ICE inline V SwapBitsVector(V x, uint64_t mask) noexcept {
    const V t = _mm512_ternarylogic_epi64(x, _mm512_srli_epi64(x, Shift), Splat64(mask), 0x28);
    return _mm512_ternarylogic_epi64(x, t, _mm512_slli_epi64(t, Shift), 0x96);
}

VORREL_TARGET_ICE inline V KeyNibblesVector(V first, V second) noexcept {
    // ternary logic 0x28: (a ^ b) & c; 0x96: a ^ b ^ c; 0xE4: c ? a : b; 0xEA: (a & b) | c; 0xA8: (a | b) & c.
    V x = _mm512_rol_epi32(_mm512_or_si512(_mm512_slli_epi64(second, 32), first), 16);
    x = SwapBitsVector<8>(x, 0x0000FF000000FF00ULL);
    x = SwapBitsVector<4>(x, 0x00F000F000F000F0ULL);
    x = SwapBitsVector<2>(x, 0x0C0C0C0C0C0C0C0CULL);
    x = SwapBitsVector<1>(x, 0x2222222222222222ULL);
    x = SwapBitsVector<16>(x, 0x00000000FFFF0000ULL);
    x = SwapBitsVector<8>(x, 0x0000FF000000FF00ULL);
    x = SwapBitsVector<4>(x, 0x00F000F000F000F0ULL);
    x = SwapBitsVector<2>(x, 0x0C0C0C0C0C0C0C0CULL);
    // The nibbles in the reverse order: the bytes reversed, then the nibbles of each byte.
    const V reverse = _mm512_broadcast_i32x4(_mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8));
    x = _mm512_shuffle_epi8(x, reverse);
    return _mm512_ternarylogic_epi64(_mm512_srli_epi64(x, 4), _mm512_slli_epi64(x, 4), Splat64(0x0F0F0F0F0F0F0F0FULL),
                                     0xE4);
}

template <int R>
VORREL_TARGET_ICE inline V EveryThirdNibbleVector(V x) noexcept {
    x = _mm512_and_si512(_mm512_srli_epi64(x, 4 * R), Splat64(0xF00F00F00F00F00FULL));
    x = _mm512_ternarylogic_epi64(x, _mm512_srli_epi64(x, 8), Splat64(0x00FF0000FF0000FFULL), 0xA8);
    const V low = _mm512_and_si512(x, Splat64(0xFF));
    const V middle = _mm512_ternarylogic_epi64(_mm512_srli_epi64(x, 16), Splat64(0xFF00), low, 0xEA);
    return _mm512_ternarylogic_epi64(_mm512_srli_epi64(x, 32), Splat64(0xFF0000), middle, 0xEA);
}

VORREL_TARGET_ICE inline V TurnNibblesVector(V x) noexcept {
    return _mm512_ternarylogic_epi64(_mm512_slli_epi64(x, 1), _mm512_srli_epi64(x, 3), Splat64(0xEEEEEEEEEEEEEEEEULL),
                                     0xE4);
}

template <int Level, std::size_t K>
VORREL_TARGET_ICE inline void PickSubkeyVector(const V (*thirds)[4][3], std::size_t lane,
                                               IceLanes<RoundsOf(Level)>& out) noexcept {
    constexpr SubkeySource source = kSources<Level>[K];
    const V(&from)[3] = thirds[source.group][detail::IceKeyRot[source.turn]];
    auto word = [&](auto w) VORREL_TARGET_ICE {
        constexpr std::size_t c = 3 - w() + source.turn;
        const V picked = _mm512_ternarylogic_epi64(_mm512_srli_epi64(from[c % 3], 4 * (c / 3)), Splat64(0xFFFFF),
                                                   Splat64(kWordInversions[source.turn][w()]), 0x6A);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.subkeys[K][w()] + lane), _mm512_cvtepi64_epi32(picked));
    };
    word(std::integral_constant<std::size_t, 0>{});
    word(std::integral_constant<std::size_t, 1>{});
    word(std::integral_constant<std::size_t, 2>{});
}

template <int Level, std::size_t... K>
VORREL_TARGET_ICE inline void PickSubkeysVector(const V (*thirds)[4][3], std::size_t lane,
                                                IceLanes<RoundsOf(Level)>& out,
                                                std::index_sequence<K...> /*subkeys*/) noexcept {
    (PickSubkeyVector<Level, K>(thirds, lane, out), ...);
}

// The lanes below count, eight at a time (the last eight may run past count: Key clears those).
template <int Level>
VORREL_TARGET_ICE void ScheduleVectors(const uint32_t (*const* rows)[kRow], std::size_t count,
                                       IceLanes<RoundsOf(Level)>& out) noexcept {
    constexpr std::size_t groups = Level > 0 ? static_cast<std::size_t>(Level) : 1;
    constexpr std::size_t kEight = 8;
    V thirds[groups][4][3];
    for (std::size_t lane = 0; lane < count; lane += kEight) {
        const uint32_t(*columns)[kRow] = rows[lane / kRow];
        const std::size_t at = lane % kRow;
        for (std::size_t g = 0; g < groups; ++g) {
            auto load = [&](std::size_t i) VORREL_TARGET_ICE {
                return _mm512_cvtepu32_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns[i] + at)));
            };
            const V nibbles = KeyNibblesVector(load(2 * g), load(2 * g + 1));
            const V e0 = EveryThirdNibbleVector<0>(nibbles), e1 = EveryThirdNibbleVector<1>(nibbles);
            const V e2 = EveryThirdNibbleVector<2>(nibbles);
            thirds[g][0][0] = _mm512_or_si512(e0, _mm512_slli_epi64(e2, 24));
            thirds[g][0][1] = _mm512_or_si512(e1, _mm512_slli_epi64(e0, 20));
            thirds[g][0][2] = _mm512_or_si512(e2, _mm512_slli_epi64(e1, 20));
            for (std::size_t kr = 1; kr < 4; ++kr) {
                for (std::size_t c = 0; c < 3; ++c) thirds[g][kr][c] = TurnNibblesVector(thirds[g][kr - 1][c]);
            }
        }
        PickSubkeysVector<Level>(thirds, lane, out, std::make_index_sequence<RoundsOf(Level)>{});
    }
    SecureWipe(thirds, sizeof(thirds));
}

// CryptLanes on AVX-512: a chain's sixteen lanes in one register, the S-box loads as gathers.
template <std::size_t Rounds, std::size_t N, unsigned Decrypt, bool Last>
VORREL_TARGET_ICE void CryptVectors(const IceLanes<Rounds>& keys, const IceSBoxes& s, uint32_t (*l)[kRow],
                                    uint32_t (*r)[kRow]) noexcept {
    V vl[N], vr[N];
    for (std::size_t n = 0; n < N; ++n) vl[n] = Load(l[n]), vr[n] = Load(r[n]);
    for (std::size_t i = 0; i < Rounds; i += 2) {
        for (std::size_t n = 0; n < N; ++n)
            vl[n] = Round(vl[n], vr[n], s, keys.subkeys[Decrypts(Decrypt, n) ? Rounds - 1 - i : i], kRow * (n % kRows));
        if (!Last && i + 2 == Rounds) break;
        for (std::size_t n = 0; n < N; ++n)
            vr[n] =
                Round(vr[n], vl[n], s, keys.subkeys[Decrypts(Decrypt, n) ? Rounds - 2 - i : i + 1], kRow * (n % kRows));
    }
    for (std::size_t n = 0; n < N; ++n) Store(l[n], vl[n]), Store(r[n], vr[n]);
    SecureWipe(vl, sizeof(vl));
    SecureWipe(vr, sizeof(vr));
}

#endif

// The kernel of one level; Vectors: the AVX-512 path, else the scalar lanes.
template <int Level, bool Vectors>
class IceKernel final : public SearchKernel {
    static constexpr std::size_t kRounds = RoundsOf(Level);

public:
    IceKernel() : sboxes_(detail::IceSBoxTables()) {}
    ~IceKernel() override { Wipe(); }
    IceKernel(const IceKernel&) = delete;
    IceKernel& operator=(const IceKernel&) = delete;

    [[nodiscard]] std::size_t Lanes() const noexcept override { return kIceSearchLanes; }
    [[nodiscard]] bool TakesDigests() const noexcept override { return false; }

    void Key(const SearchGroup& group, std::size_t first, std::size_t count, std::span<const uint8_t> modes) override {
        const uint32_t(*rows[kRows])[kRow] = {};
        for (std::size_t g = 0; g * kRow < count; ++g) rows[g] = group.columns[first / kRow + g];
        Schedule(rows, count);
        // Lanes past count keep no earlier key.
        for (std::size_t k = 0; k < kRounds; ++k) {
            for (std::size_t w = 0; w < 3; ++w) {
                for (std::size_t lane = count; lane < kIceSearchLanes; ++lane) lanes_.subkeys[k][w][lane] = 0;
            }
        }
        bool cfb = false;
        for (const uint8_t mode : modes) cfb = cfb || mode != cmCBC;
        // The vector rule: the chaining value is E(zero block); block CFB's test needs E(E(0)) too.
        for (std::size_t n = 0; n < kRows; ++n) {
            for (std::size_t j = 0; j < kRow; ++j) l_[n][j] = r_[n][j] = 0;
        }
        Crypt<kRows, 0, true>();
        Halves(lanes_.iv);
        if (cfb) {
            Crypt<kRows, 0, true>();
            Halves(lanes_.iv_encrypted);
        }
        WipeBlocks();
        count_ = count;
    }

    // Block CFB P0 = C0 ^ E(E(0)), P1 = C1 ^ E(C0); CBC P0 = D(C0) ^ E(0), P1 = D(C1) ^ C0, as BlockVerifierOpens:
    // the halves agree when E(C0) ^ E(E(0)) = C0 ^ C1, or D(C0) ^ D(C1) = E(0) ^ C0.
    void Test(const uint8_t* verifier, std::span<const uint8_t> modes, SearchLaneMask* opens) override {
        const uint32_t c[4] = {LoadBE32(verifier), LoadBE32(verifier + 4), LoadBE32(verifier + 8),
                               LoadBE32(verifier + 12)};
        bool cfb = false, cbc = false;
        for (const uint8_t mode : modes) (mode == cmCBC ? cbc : cfb) = true;
        // Chains: E(C0) of each row where block CFB is asked for, then D(C0) and D(C1) of each row for CBC.
        const std::size_t cbc_at = cfb ? kRows : 0;
        // All rounds but the last first: a block's second big-endian word (l) is final then, and only where
        // it agrees (a lane that opens, or one in 2^32 that does not) is the last round run as well.
        Run<false>(c, cfb, cbc);
        uint64_t cfb_lanes = 0, cbc_lanes = 0;
        for (std::size_t lane = 0; lane < count_; ++lane) {
            const std::size_t n = lane / kRow, j = lane % kRow;
            const bool cfb_equal = (l_[n][j] ^ lanes_.iv_encrypted[1][lane]) == (c[1] ^ c[3]);
            const bool cbc_equal = (l_[cbc_at + n][j] ^ l_[cbc_at + kRows + n][j]) == (lanes_.iv[1][lane] ^ c[1]);
            cfb_lanes |= uint64_t{cfb && cfb_equal} << lane;
            cbc_lanes |= uint64_t{cbc && cbc_equal} << lane;
        }
        if ((cfb_lanes | cbc_lanes) != 0) {
            Run<true>(c, cfb, cbc);
            for (std::size_t lane = 0; lane < count_; ++lane) {
                const std::size_t n = lane / kRow, j = lane % kRow;
                const bool cfb_equal = (r_[n][j] ^ lanes_.iv_encrypted[0][lane]) == (c[0] ^ c[2]);
                const bool cbc_equal = (r_[cbc_at + n][j] ^ r_[cbc_at + kRows + n][j]) == (lanes_.iv[0][lane] ^ c[0]);
                cfb_lanes &= ~(uint64_t{!cfb_equal} << lane);
                cbc_lanes &= ~(uint64_t{!cbc_equal} << lane);
            }
        }
        WipeBlocks();
        for (std::size_t m = 0; m < modes.size(); ++m) opens[m].words[0] = modes[m] == cmCBC ? cbc_lanes : cfb_lanes;
    }

    void Wipe() noexcept override {
        SecureWipe(&lanes_, sizeof(lanes_));
        WipeBlocks();
    }

private:
    void Schedule(const uint32_t (*const* rows)[kRow], std::size_t count) noexcept {
#if defined(VORREL_SEARCH_ICE_AVX512)
        if constexpr (Vectors) {
            ScheduleVectors<Level>(rows, count, lanes_);
            return;
        }
#endif
        for (std::size_t lane = 0; lane < count; ++lane)
            ScheduleLane<Level>(rows[lane / kRow], lane % kRow, lane, lanes_);
    }

    // The first N chains of l_, r_ through the block function (without Last, all its rounds but the last).
    template <std::size_t N, unsigned Decrypt, bool Last>
    void Crypt() noexcept {
#if defined(VORREL_SEARCH_ICE_AVX512)
        if constexpr (Vectors) {
            CryptVectors<kRounds, N, Decrypt, Last>(lanes_, sboxes_, l_, r_);
            return;
        }
#endif
        CryptLanes<kRounds, N, Decrypt, Last>(lanes_, sboxes_, l_, r_);
    }

    // The chains of a Test from the verifier's words c: E(C0) of each row for block CFB, D(C0) and D(C1) of
    // each row for CBC.
    template <bool Last>
    void Run(const uint32_t* c, bool cfb, bool cbc) noexcept {
        const std::size_t cbc_at = cfb ? kRows : 0;
        for (std::size_t n = 0; n < kMostChains; ++n) {
            const bool second = n >= cbc_at + kRows;
            for (std::size_t j = 0; j < kRow; ++j) l_[n][j] = c[second ? 2 : 0], r_[n][j] = c[second ? 3 : 1];
        }
        if (cfb && cbc) {
            Crypt<3 * kRows, 0b111100, Last>();
        } else if (cfb) {
            Crypt<kRows, 0, Last>();
        } else if (cbc) {
            Crypt<2 * kRows, 0b1111, Last>();
        }
    }

    // The first kRows chains' blocks as big-endian words into out, and back in as the next blocks.
    void Halves(uint32_t (*out)[kIceSearchLanes]) noexcept {
        for (std::size_t n = 0; n < kRows; ++n) {
            for (std::size_t j = 0; j < kRow; ++j) {
                out[0][kRow * n + j] = r_[n][j];
                out[1][kRow * n + j] = l_[n][j];
                l_[n][j] = out[0][kRow * n + j];
                r_[n][j] = out[1][kRow * n + j];
            }
        }
    }

    void WipeBlocks() noexcept {
        SecureWipe(l_, sizeof(l_));
        SecureWipe(r_, sizeof(r_));
    }

    const IceSBoxes& sboxes_;
    IceLanes<kRounds> lanes_{};
    alignas(64) uint32_t l_[kMostChains][kRow] = {};
    alignas(64) uint32_t r_[kMostChains][kRow] = {};
    std::size_t count_ = 0;
};

template <int Level>
std::unique_ptr<SearchKernel> MakeIceKernel() {
#if defined(VORREL_SEARCH_ICE_AVX512)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
        __builtin_cpu_supports("avx512vl") != 0)
        return std::make_unique<IceKernel<Level, true>>();
#endif
    return std::make_unique<IceKernel<Level, false>>();
}

}  // namespace

std::unique_ptr<SearchKernel> MakeThinIceSearchKernel() { return MakeIceKernel<0>(); }
std::unique_ptr<SearchKernel> MakeIceSearchKernel() { return MakeIceKernel<1>(); }
std::unique_ptr<SearchKernel> MakeIce2SearchKernel() { return MakeIceKernel<2>(); }

std::unique_ptr<SearchKernel> MakeScalarIceSearchKernel(int32_t id) {
    switch (id) {
        case idThinIce: return std::make_unique<IceKernel<0, false>>();
        case idIce: return std::make_unique<IceKernel<1, false>>();
        case idIce2: return std::make_unique<IceKernel<2, false>>();
        default: return nullptr;
    }
}

}  // namespace vorrel
