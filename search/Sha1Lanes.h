// SHA-1's compression (FIPS 180-1) of one block per lane, for the batch SHA-1 and for a caller that runs other
// work between its rounds (the search's AES keying, on other execution units): one round per template, so every
// word index and round function is fixed when compiled and the schedule stays in registers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "framework/X86Intrinsics.h"
#include "search/Sha1Batch.h"

namespace vorrel::sha1_lanes {

inline constexpr uint32_t kH[5] = {0x67452301U, 0xEFCDAB89U, 0x98BADCFEU, 0x10325476U, 0xC3D2E1F0U};

// Vector values never cross a call (their passing would depend on the instruction set): always inlined, so the
// code takes the instruction set of the function that calls it. The same text serves a plain word and a vector
// of words, so the digests cannot differ between paths.
#if defined(__GNUC__) || defined(__clang__)
#define VORREL_LANES_INLINE [[gnu::always_inline]] inline
#else
#define VORREL_LANES_INLINE inline
#endif

template <typename V>
struct State {
    V w[16];
    V a, b, c, d, e;
};

// A macro, not a function: a vector returned by value would change the calling convention with the instruction set.
#define VORREL_SHA1_ROTL(x, n) (((x) << (n)) | ((x) >> (32 - (n))))

// Words Used .. 14 are known to be zero in every lane (a batch of short messages): the compiler then drops the
// additions and schedule terms they take part in.
template <int Used, typename V>
VORREL_LANES_INLINE void Start(const V* in, State<V>& s) noexcept {
    const V zero{};
    // cppcheck-suppress incorrectLogicOperator ; Used is a template parameter: at 15 no word is known zero
    for (int t = 0; t < 16; ++t) s.w[t] = t >= Used && t < 15 ? zero : in[t];
    s.a = zero + kH[0];
    s.b = zero + kH[1];
    s.c = zero + kH[2];
    s.d = zero + kH[3];
    s.e = zero + kH[4];
}

// Keeps GCC from reassociating the sums around x (for the vectors; a plain word is left alone). Clang checks
// the asm's register against this function's own target, which has no 512-bit registers, and keeps its order.
template <typename V>
VORREL_LANES_INLINE void Opaque([[maybe_unused]] V& x) noexcept {
#if defined(__GNUC__) && !defined(__clang__) && (defined(__x86_64__) || defined(__i386__))
    if constexpr (sizeof(V) >= 16) asm("" : "+v"(x));
#endif
}

template <int T, typename V>
VORREL_LANES_INLINE void Round(State<V>& s) noexcept {
    V wt = s.w[T & 15];
    if constexpr (T >= 16) {
        wt = VORREL_SHA1_ROTL(s.w[(T - 3) & 15] ^ s.w[(T - 8) & 15] ^ s.w[(T - 14) & 15] ^ s.w[T & 15], 1);
        s.w[T & 15] = wt;
    }
    V f;
    uint32_t k;
    if constexpr (T < 20) {
        f = s.d ^ (s.b & (s.c ^ s.d));
        k = 0x5A827999U;
    } else if constexpr (T < 40) {
        f = s.b ^ s.c ^ s.d;
        k = 0x6ED9EBA1U;
    } else if constexpr (T < 60) {
        f = (s.b & s.c) | (s.d & (s.b | s.c));
        k = 0x8F1BBCDCU;
    } else {
        f = s.b ^ s.c ^ s.d;
        k = 0xCA62C1D6U;
    }
    // a is the last input to arrive, and each round waits for the one before through it: everything else is
    // summed first, so a reaches the new a through one rotation and one addition. Left to itself the compiler
    // adds f after the rotated a, a third step on that path.
    V rest = s.e + k + wt;
    Opaque(rest);
    rest += f;
    Opaque(rest);
    const V temp = VORREL_SHA1_ROTL(s.a, 5) + rest;
    s.e = s.d;
    s.d = s.c;
    s.c = VORREL_SHA1_ROTL(s.b, 30);
    s.b = s.a;
    s.a = temp;
}

template <typename V, int... T>
VORREL_LANES_INLINE void Rounds(std::integer_sequence<int, T...>, State<V>& s) noexcept {
    (Round<T>(s), ...);
}

template <typename V>
VORREL_LANES_INLINE void Finish(State<V>& s, V* out) noexcept {
    out[0] = s.a + kH[0];
    out[1] = s.b + kH[1];
    out[2] = s.c + kH[2];
    out[3] = s.d + kH[3];
    out[4] = s.e + kH[4];
    for (V& word : s.w) word = V{};
}

/// The whole compression of in (16 words per lane) into the five state words.
template <typename V, int Used = 15>
VORREL_LANES_INLINE void Compress(const V* in, V* out) noexcept {
    State<V> s;
    Start<Used>(in, s);
    Rounds(std::make_integer_sequence<int, 80>(), s);
    Finish(s, out);
}

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#define VORREL_SHA1_LANES_X86 1

template <std::size_t Width>
struct LaneVector {
    using Type [[gnu::vector_size(Width * 4)]] = uint32_t;
};
/// Sixteen lanes, one 512-bit register per word.
using Row = typename LaneVector<16>::Type;

// rows[i] dword j -> rows[j] dword i, in four steps of unpacks and 128-bit shuffles.
[[gnu::target("avx512f,avx512bw"), gnu::always_inline]] inline void Transpose16(__m512i* r) noexcept {
    __m512i t[16];
    for (std::size_t i = 0; i < 8; ++i) {
        t[2 * i] = _mm512_unpacklo_epi32(r[2 * i], r[2 * i + 1]);
        t[2 * i + 1] = _mm512_unpackhi_epi32(r[2 * i], r[2 * i + 1]);
    }
    __m512i u[16];
    for (std::size_t i = 0; i < 4; ++i) {
        u[4 * i] = _mm512_unpacklo_epi64(t[4 * i], t[4 * i + 2]);
        u[4 * i + 1] = _mm512_unpackhi_epi64(t[4 * i], t[4 * i + 2]);
        u[4 * i + 2] = _mm512_unpacklo_epi64(t[4 * i + 1], t[4 * i + 3]);
        u[4 * i + 3] = _mm512_unpackhi_epi64(t[4 * i + 1], t[4 * i + 3]);
    }
    // Part p of u[4i + j] holds rows 4i .. 4i + 3 of column 4p + j: a 4 x 4 transpose of 128-bit parts.
    for (int j = 0; j < 4; ++j) {
        const __m512i v0 = _mm512_shuffle_i32x4(u[j], u[4 + j], 0x44);
        const __m512i v1 = _mm512_shuffle_i32x4(u[j], u[4 + j], 0xEE);
        const __m512i v2 = _mm512_shuffle_i32x4(u[8 + j], u[12 + j], 0x44);
        const __m512i v3 = _mm512_shuffle_i32x4(u[8 + j], u[12 + j], 0xEE);
        r[j] = _mm512_shuffle_i32x4(v0, v2, 0x88);
        r[4 + j] = _mm512_shuffle_i32x4(v0, v2, 0xDD);
        r[8 + j] = _mm512_shuffle_i32x4(v1, v3, 0x88);
        r[12 + j] = _mm512_shuffle_i32x4(v1, v3, 0xDD);
    }
}

// Messages of at most 11 bytes reach words 0 to 2 only, besides the length in word 15: each lane's 16 bytes are
// loaded alone, the length put in their last dword (zero until then), and the lanes transposed four rows of four
// at a time, half the shuffling of the whole blocks' transpose.
[[gnu::target("avx512f,avx512bw,avx512vl"), gnu::always_inline]] inline void TinyWords(const Sha1Message* messages,
                                                                                       std::size_t count,
                                                                                       Row* words) noexcept {
    const __m128i swap = _mm_set_epi32(0x0C0D0E0F, 0x08090A0B, 0x04050607, 0x00010203);
    const __m128i pad = _mm_set1_epi8(static_cast<char>(0x80));
    __m128i lanes[kSha1BatchLanes];
    for (std::size_t lane = 0; lane < kSha1BatchLanes; ++lane) {
        if (lane >= count) {
            lanes[lane] = _mm_setzero_si128();
            continue;
        }
        const std::size_t size = messages[lane].size;
        const auto bytes = static_cast<__mmask16>((1U << size) - 1);
        __m128i row = _mm_maskz_loadu_epi8(bytes, messages[lane].data);
        row = _mm_mask_mov_epi8(row, static_cast<__mmask16>(1U << size), pad);
        row = _mm_shuffle_epi8(row, swap);
        lanes[lane] = _mm_insert_epi32(row, static_cast<int>(size * 8U), 3);
    }
    // Part q of rows[k] is lane 4q + k; transposed, dword k of part q of column j is word j of that lane.
    __m512i rows[4];
    for (std::size_t k = 0; k < 4; ++k) {
        rows[k] = _mm512_inserti32x4(
            _mm512_inserti32x4(_mm512_inserti32x4(_mm512_castsi128_si512(lanes[k]), lanes[4 + k], 1), lanes[8 + k], 2),
            lanes[12 + k], 3);
    }
    const __m512i ab_low = _mm512_unpacklo_epi32(rows[0], rows[1]);
    const __m512i cd_low = _mm512_unpacklo_epi32(rows[2], rows[3]);
    const __m512i ab_high = _mm512_unpackhi_epi32(rows[0], rows[1]);
    const __m512i cd_high = _mm512_unpackhi_epi32(rows[2], rows[3]);
    words[0] = reinterpret_cast<Row>(_mm512_unpacklo_epi64(ab_low, cd_low));
    words[1] = reinterpret_cast<Row>(_mm512_unpackhi_epi64(ab_low, cd_low));
    words[2] = reinterpret_cast<Row>(_mm512_unpacklo_epi64(ab_high, cd_high));
    words[15] = reinterpret_cast<Row>(_mm512_unpackhi_epi64(ab_high, cd_high));
    for (int t = 3; t < 15; ++t) words[t] = Row{};
}

// Messages of at most kSha1OneBlockBytes: each lane's block loaded as one 512-bit row (bytes past the message
// masked to zero, so nothing past it is read), padded and byte-swapped in the row, and the sixteen rows
// transposed into the sixteen word columns.
[[gnu::target("avx512f,avx512bw"), gnu::always_inline]] inline void BlockWords(const Sha1Message* messages,
                                                                               std::size_t count, Row* words) noexcept {
    // Big-endian words: the bytes of each dword reversed.
    const __m512i swap = _mm512_set4_epi32(0x0C0D0E0F, 0x08090A0B, 0x04050607, 0x00010203);
    const __m512i pad = _mm512_set1_epi8(static_cast<char>(0x80));
    __m512i rows[16];
    for (std::size_t lane = 0; lane < kSha1BatchLanes; ++lane) {
        if (lane >= count) {
            rows[lane] = _mm512_setzero_si512();
            continue;
        }
        const std::size_t size = messages[lane].size;
        const __mmask64 bytes = (uint64_t{1} << size) - 1;
        __m512i row = _mm512_maskz_loadu_epi8(bytes, messages[lane].data);
        row = _mm512_mask_mov_epi8(row, uint64_t{1} << size, pad);
        row = _mm512_shuffle_epi8(row, swap);
        rows[lane] = _mm512_mask_set1_epi32(row, 1U << 15, static_cast<int>(size * 8U));
    }
    Transpose16(rows);
    for (int t = 0; t < 16; ++t) words[t] = reinterpret_cast<Row>(rows[t]);
}

/// The words a batch of messages of at most kSha1OneBlockBytes reaches besides the length, (size + 4) / 4 for
/// the longest: 3 up to 11 bytes (TinyWords), 6 up to 23, else 15 (BlockWords).
inline int WordsUsed(const Sha1Message* messages, std::size_t count) noexcept {
    std::size_t longest = 0;
    for (std::size_t lane = 0; lane < count; ++lane)
        longest = longest < messages[lane].size ? messages[lane].size : longest;
    return longest < 12 ? 3 : longest < 24 ? 6 : 15;
}

#endif

#undef VORREL_LANES_INLINE
#undef VORREL_SHA1_ROTL

}  // namespace vorrel::sha1_lanes
