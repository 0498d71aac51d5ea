// DES's rounds on bit-sliced vectors, shared by the cipher's bulk path and the search's DES kernels: vector n
// holds bit n of 512 blocks (WebAssembly: 128), one block per bit. Internal to the library; not installed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ciphers/DESTables.h"
#include "framework/CpuId.h"
#include "framework/SecureMemory.h"

// The bit-sliced path needs AVX-512F intrinsics; Windows builds leave it out (the compiler there does not
// keep 64-byte stack alignment for spilled vectors). In WebAssembly it runs on 128-bit SIMD vectors when this
// file is compiled with SIMD: a module that loads at all has it, so there is nothing to detect.
#if defined(VORREL_CPUID_X86) && defined(__GNUC__) && !defined(_WIN32)
#define VORREL_DES_SLICED 1
#include <immintrin.h>
#define VORREL_TARGET_SLICED __attribute__((target("avx512f")))
#elif defined(__EMSCRIPTEN__) && defined(__wasm_simd128__)
#define VORREL_DES_SLICED 1
#define VORREL_DES_SLICED_WASM 1
#include <wasm_simd128.h>
#define VORREL_TARGET_SLICED
#endif

#if defined(VORREL_DES_SLICED)

namespace vorrel::detail::des_slice {

#if defined(VORREL_DES_SLICED_WASM)

using Slice = v128_t;
constexpr std::size_t kSliceWords = 2;  // 64-bit words per vector

inline Slice XorSlices(Slice a, Slice b) noexcept { return wasm_v128_xor(a, b); }
inline Slice Broadcast(uint32_t word) noexcept { return wasm_i32x4_splat(static_cast<int32_t>(word)); }
inline Slice LoadSlice(const uint64_t* words) noexcept { return wasm_v128_load(words); }
inline void StoreSlice(uint64_t* words, Slice v) noexcept { wasm_v128_store(words, v); }

// The two-input function of (b, c) whose truth table is Table, bit 2 b + c: one operation at most.
template <unsigned Table>
inline Slice TwoInput(Slice b, Slice c) noexcept {
    static_assert(Table < 16);
    if constexpr (Table == 0) return wasm_i32x4_const(0, 0, 0, 0);
    if constexpr (Table == 1) return wasm_v128_not(wasm_v128_or(b, c));
    if constexpr (Table == 2) return wasm_v128_andnot(c, b);
    if constexpr (Table == 3) return wasm_v128_not(b);
    if constexpr (Table == 4) return wasm_v128_andnot(b, c);
    if constexpr (Table == 5) return wasm_v128_not(c);
    if constexpr (Table == 6) return wasm_v128_xor(b, c);
    if constexpr (Table == 7) return wasm_v128_not(wasm_v128_and(b, c));
    if constexpr (Table == 8) return wasm_v128_and(b, c);
    if constexpr (Table == 9) return wasm_v128_not(wasm_v128_xor(b, c));
    if constexpr (Table == 10) return c;
    if constexpr (Table == 11) return wasm_v128_not(wasm_v128_andnot(b, c));
    if constexpr (Table == 12) return b;
    if constexpr (Table == 13) return wasm_v128_not(wasm_v128_andnot(c, b));
    if constexpr (Table == 14) return wasm_v128_or(b, c);
    if constexpr (Table == 15) return wasm_i32x4_const(-1, -1, -1, -1);
}

// The ternary-logic function Imm of (a, b, c), bit 4 a + 2 b + c, as AVX-512 defines it: a chooses between
// the two halves of the table. The halves' functions repeat across one S-box's leaves and are shared.
template <int Imm>
inline Slice Ternary(Slice a, Slice b, Slice c) noexcept {
    constexpr auto high = static_cast<unsigned>(Imm) >> 4, low = static_cast<unsigned>(Imm) & 15U;
    if constexpr (high == low) {
        return TwoInput<low>(b, c);
    } else {
        return wasm_v128_bitselect(TwoInput<high>(b, c), TwoInput<low>(b, c), a);
    }
}

inline Slice Select(Slice if_clear, Slice if_set, Slice s) noexcept {
    return wasm_v128_bitselect(if_set, if_clear, s);  // s ? if_set : if_clear, bit by bit
}

#elif defined(VORREL_DES_SLICED)

using Slice = __m512i;
constexpr std::size_t kSliceWords = 8;

VORREL_TARGET_SLICED inline Slice XorSlices(Slice a, Slice b) noexcept { return _mm512_xor_si512(a, b); }
VORREL_TARGET_SLICED inline Slice Broadcast(uint32_t word) noexcept {
    return _mm512_set1_epi32(static_cast<int>(word));
}
VORREL_TARGET_SLICED inline Slice LoadSlice(const uint64_t* words) noexcept { return _mm512_loadu_si512(words); }
VORREL_TARGET_SLICED inline void StoreSlice(uint64_t* words, Slice v) noexcept { _mm512_storeu_si512(words, v); }

template <int Imm>
VORREL_TARGET_SLICED inline Slice Ternary(Slice a, Slice b, Slice c) noexcept {
    return _mm512_ternarylogic_epi32(a, b, c, Imm);
}

VORREL_TARGET_SLICED inline Slice Select(Slice if_clear, Slice if_set, Slice s) noexcept {
    return _mm512_ternarylogic_epi32(s, if_set, if_clear, 0xCA);  // s ? if_set : if_clear, bit by bit
}

#endif

// The truth table, in ternary-logic operand order (b3, b4, b5), of output bit Out (0 = most significant) of
// S-box Box for fixed b1, b2, b6 (Combo = b1 b2 b6 as three bits); b1..b6 are the box's input bits, b1 and
// b6 choosing the row (FIPS 46-3).
constexpr int LeafImmediate(std::size_t box, unsigned out, unsigned combo) {
    const unsigned b1 = (combo >> 2) & 1U, b2 = (combo >> 1) & 1U, b6 = combo & 1U;
    unsigned imm = 0;
    for (unsigned index = 0; index < 8; ++index) {
        const unsigned b3 = (index >> 2) & 1U, b4 = (index >> 1) & 1U, b5 = index & 1U;
        const unsigned row = 2 * b1 + b6, column = 8 * b2 + 4 * b3 + 2 * b4 + b5;
        imm |= ((unsigned{SBoxes[box][16 * row + column]} >> (3 - out)) & 1U) << index;
    }
    return static_cast<int>(imm);
}

template <std::size_t Box, unsigned Out, unsigned Combo>
VORREL_TARGET_SLICED inline Slice Leaf(const Slice* x) noexcept {
    return Ternary<LeafImmediate(Box, Out, Combo)>(x[2], x[3], x[4]);
}

// One output bit of one S-box on 512 blocks: eight three-input leaves, then selections by b6, b2 and b1.
template <std::size_t Box, unsigned Out>
VORREL_TARGET_SLICED inline Slice SBoxBit(const Slice* x) noexcept {
    const Slice b1_0_b2_0 = Select(Leaf<Box, Out, 0>(x), Leaf<Box, Out, 1>(x), x[5]);
    const Slice b1_0_b2_1 = Select(Leaf<Box, Out, 2>(x), Leaf<Box, Out, 3>(x), x[5]);
    const Slice b1_1_b2_0 = Select(Leaf<Box, Out, 4>(x), Leaf<Box, Out, 5>(x), x[5]);
    const Slice b1_1_b2_1 = Select(Leaf<Box, Out, 6>(x), Leaf<Box, Out, 7>(x), x[5]);
    return Select(Select(b1_0_b2_0, b1_0_b2_1, x[1]), Select(b1_1_b2_0, b1_1_b2_1, x[1]), x[0]);
}

// S-box Box on E(r) ^ K: its four output bits go to s[4 * Box .. 4 * Box + 3]. k(j) is the round's key bit j
// (FIPS order) as a vector: the same for every block (a broadcast word) or one per block (a key's bit-slice).
template <std::size_t Box, typename RoundKey>
VORREL_TARGET_SLICED inline void SliceBox(const Slice* r, const RoundKey& k, Slice* s) noexcept {
    Slice x[6];
    for (std::size_t q = 0; q < 6; ++q) x[q] = XorSlices(r[ETable[6 * Box + q] - 1U], k(6 * Box + q));
    s[4 * Box] = SBoxBit<Box, 0>(x);
    s[4 * Box + 1] = SBoxBit<Box, 1>(x);
    s[4 * Box + 2] = SBoxBit<Box, 2>(x);
    s[4 * Box + 3] = SBoxBit<Box, 3>(x);
}

// l ^= f(r, K), the halves as 32 vectors in FIPS bit order; P is only the order the S-box bits are taken in.
template <typename RoundKey>
VORREL_TARGET_SLICED void SliceRound(Slice* l, const Slice* r, const RoundKey& k) noexcept {
    Slice s[32];
    SliceBox<0>(r, k, s);
    SliceBox<1>(r, k, s);
    SliceBox<2>(r, k, s);
    SliceBox<3>(r, k, s);
    SliceBox<4>(r, k, s);
    SliceBox<5>(r, k, s);
    SliceBox<6>(r, k, s);
    SliceBox<7>(r, k, s);
    for (std::size_t i = 0; i < 32; ++i) l[i] = XorSlices(l[i], s[PTable[i] - 1U]);
}

// Sixteen rounds with the halves trading roles; keys.Round(n) is round n's key (0 for K1) as SliceBox takes it.
template <bool Decrypt, typename StageKeys>
VORREL_TARGET_SLICED void SliceStage(Slice* l, Slice* r, const StageKeys& keys) noexcept {
    for (std::size_t round = 0; round < 16; round += 2) {
        SliceRound(l, r, keys.Round(Decrypt ? 15 - round : round));
        SliceRound(r, l, keys.Round(Decrypt ? 14 - round : round + 1));
    }
}

// S stages of alternating direction, the first in direction First, on the 64 vectors of v in FIPS bit order
// (v[n] holds bit n + 1 of every block), in place: IP, the stages, FP. keys[s] is stage s's.
template <std::size_t S, bool First, typename StageKeys>
VORREL_TARGET_SLICED void SliceBlocks(Slice* v, const StageKeys* keys) noexcept {
    static_assert(S == 1 || S == 3);
    Slice l[32], r[32];
    for (std::size_t i = 0; i < 32; ++i) {  // IP
        l[i] = v[IPTable[i] - 1U];
        r[i] = v[IPTable[32 + i] - 1U];
    }
    // FP then IP between stages cancel out and leave the halves exchanged.
    SliceStage<First>(l, r, keys[0]);
    const Slice* a = l;  // the half holding L16 of the last stage
    const Slice* b = r;  // ... and R16
    if constexpr (S == 3) {
        SliceStage<!First>(r, l, keys[1]);
        SliceStage<First>(l, r, keys[2]);
    }
    for (std::size_t n = 0; n < 64; ++n) {  // FP of R16 L16
        const unsigned m = FPTable[n];
        v[n] = m <= 32 ? b[m - 1] : a[m - 33];
    }
    SecureWipe(l, sizeof(l));
    SecureWipe(r, sizeof(r));
}

// The 64 x 64 bit transpose (row i = word i, column 0 = its most significant bit), by swapping ever smaller
// blocks; its own inverse.
inline void Transpose64(uint64_t* a) noexcept {
    uint64_t m = 0x00000000FFFFFFFFULL;
    for (unsigned j = 32; j != 0; j >>= 1, m ^= m << j) {
        for (unsigned k = 0; k < 64; k = ((k | j) + 1) & ~j) {
            const uint64_t t = (a[k] ^ (a[k | j] >> j)) & m;
            a[k] ^= t;
            a[k | j] ^= t << j;
        }
    }
}

}  // namespace vorrel::detail::des_slice

#endif  // VORREL_DES_SLICED
