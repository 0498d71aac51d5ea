// Twofish q0/q1 t-tables (Schneier et al., "Twofish: A 128-Bit Block Cipher", section 4.3.5), copied from
// the shared reference table twofish_q.txt; the q permutations are built from them at compile time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vorrel::detail {

using TwofishTTables = std::array<std::array<uint8_t, 16>, 4>;

// clang-format off
inline constexpr TwofishTTables Q0TTables = {{
    {0x8, 0x1, 0x7, 0xD, 0x6, 0xF, 0x3, 0x2, 0x0, 0xB, 0x5, 0x9, 0xE, 0xC, 0xA, 0x4},  // t0
    {0xE, 0xC, 0xB, 0x8, 0x1, 0x2, 0x3, 0x5, 0xF, 0x4, 0xA, 0x6, 0x7, 0x0, 0x9, 0xD},  // t1
    {0xB, 0xA, 0x5, 0xE, 0x6, 0xD, 0x9, 0x0, 0xC, 0x8, 0xF, 0x3, 0x2, 0x4, 0x7, 0x1},  // t2
    {0xD, 0x7, 0xF, 0x4, 0x1, 0x2, 0x6, 0xE, 0x9, 0xB, 0x3, 0x0, 0x8, 0x5, 0xC, 0xA},  // t3
}};
inline constexpr TwofishTTables Q1TTables = {{
    {0x2, 0x8, 0xB, 0xD, 0xF, 0x7, 0x6, 0xE, 0x3, 0x1, 0x9, 0x4, 0x0, 0xA, 0xC, 0x5},  // t0
    {0x1, 0xE, 0x2, 0xB, 0x4, 0xC, 0x3, 0x7, 0x6, 0xD, 0xA, 0x5, 0xF, 0x9, 0x0, 0x8},  // t1
    {0x4, 0xC, 0x7, 0x5, 0x1, 0x6, 0x9, 0xA, 0x0, 0xE, 0xD, 0x8, 0x2, 0xB, 0x3, 0xF},  // t2
    {0xB, 0x9, 0x5, 0x1, 0xC, 0x3, 0xD, 0xE, 0x6, 0x4, 0x7, 0xF, 0x2, 0x0, 0x8, 0xA},  // t3
}};
// clang-format on

// The q construction of section 4.3.5: two 4-bit Feistel-like layers around the t-tables.
consteval std::array<uint8_t, 256> BuildQ(const TwofishTTables& t) {
    constexpr auto ror4 = [](unsigned x) { return ((x >> 1) | (x << 3)) & 15U; };
    std::array<uint8_t, 256> q{};
    for (unsigned x = 0; x < 256; ++x) {
        const unsigned a0 = x >> 4, b0 = x & 15U;
        const unsigned a1 = a0 ^ b0, b1 = (a0 ^ ror4(b0) ^ (8U * a0)) & 15U;
        const unsigned a2 = t[0][a1], b2 = t[1][b1];
        const unsigned a3 = a2 ^ b2, b3 = (a2 ^ ror4(b2) ^ (8U * a2)) & 15U;
        q[x] = static_cast<uint8_t>((unsigned{t[3][b3]} << 4) | t[2][a3]);
    }
    return q;
}

inline constexpr std::array<uint8_t, 256> Q0 = BuildQ(Q0TTables);
inline constexpr std::array<uint8_t, 256> Q1 = BuildQ(Q1TTables);

// FNV-1a over all 256 entries: ties the built tables to the q0/q1 listings of twofish_q.txt.
consteval uint32_t Fnv1a(const std::array<uint8_t, 256>& table) {
    uint32_t h = 0x811C9DC5U;
    for (uint8_t v : table) h = (h ^ v) * 0x01000193U;
    return h;
}
static_assert(Q0[0] == 0xA9 && Q0[1] == 0x67 && Q0[2] == 0xB3 && Q0[3] == 0xE8);
static_assert(Q1[0] == 0x75 && Q1[1] == 0xF3 && Q1[2] == 0xC6 && Q1[3] == 0xF4);
static_assert(Fnv1a(Q0) == 0x6AFA8A35U && Fnv1a(Q1) == 0xF3922031U);

// The q of each byte position in the h stage keyed by list word m (section 4.3.2), 1 for q1: the stages run
// from L(k-1) down to L0, and a last q (kLastUsesQ1) feeds the MDS multiply.
inline constexpr std::array<std::array<bool, 4>, 4> kStageUsesQ1 = {{
    {false, false, true, true},
    {false, true, false, true},
    {true, true, false, false},
    {true, false, false, true},
}};
inline constexpr std::array<bool, 4> kLastUsesQ1 = {true, false, true, false};

// Products by 0x5B and 0xEF modulo x^8 + x^6 + x^5 + x^3 + 1 (0x169), through the paper's LFSR shortcut.
constexpr uint32_t TwofishLfsr1(uint32_t v) { return (v >> 1) ^ ((v & 1U) != 0 ? 0xB4U : 0U); }
constexpr uint32_t TwofishLfsr2(uint32_t v) {
    return (v >> 2) ^ ((v & 2U) != 0 ? 0xB4U : 0U) ^ ((v & 1U) != 0 ? 0x5AU : 0U);
}
constexpr uint32_t TwofishMul5B(uint32_t v) { return v ^ TwofishLfsr2(v); }
constexpr uint32_t TwofishMulEF(uint32_t v) { return v ^ TwofishLfsr1(v) ^ TwofishLfsr2(v); }

consteval bool ShortcutMatchesPolynomialProduct() {
    const auto product = [](uint32_t a, uint32_t b) {
        uint32_t r = 0;
        for (; b != 0; b >>= 1, a = (a & 0x80U) != 0 ? (a << 1) ^ 0x169U : a << 1)
            if ((b & 1U) != 0) r ^= a;
        return r;
    };
    for (uint32_t v = 0; v < 256; ++v)
        if (TwofishMul5B(v) != product(v, 0x5B) || TwofishMulEF(v) != product(v, 0xEF)) return false;
    return true;
}
static_assert(ShortcutMatchesPolynomialProduct());

// Column j of the MDS matrix of section 4.2 (rows (01 EF 5B 5B), (5B EF EF 01), (EF 5B 01 EF), (EF 01 EF 5B))
// times the last q of byte position j applied to x.
constexpr uint32_t TwofishMdsColumn(std::size_t j, std::size_t x) {
    const auto word = [](uint32_t b0, uint32_t b1, uint32_t b2, uint32_t b3) {
        return b0 | (b1 << 8) | (b2 << 16) | (b3 << 24);
    };
    const uint32_t v = kLastUsesQ1[j] ? Q1[x] : Q0[x];
    switch (j) {
        case 0: return word(v, TwofishMul5B(v), TwofishMulEF(v), TwofishMulEF(v));
        case 1: return word(TwofishMulEF(v), TwofishMulEF(v), TwofishMul5B(v), v);
        case 2: return word(TwofishMul5B(v), TwofishMulEF(v), v, TwofishMulEF(v));
        default: return word(TwofishMul5B(v), v, TwofishMulEF(v), TwofishMul5B(v));
    }
}

// Reed-Solomon code over GF(2^8) modulo x^8 + x^6 + x^3 + x^2 + 1 (0x14D), section 4.3: one key byte shifted
// through the generator polynomial per step.
constexpr uint32_t TwofishRsRemainder(uint32_t x) {
    const uint32_t b = x >> 24;
    const uint32_t g2 = ((b << 1) ^ ((b & 0x80U) != 0 ? 0x14DU : 0U)) & 0xFFU;
    const uint32_t g3 = (b >> 1) ^ ((b & 1U) != 0 ? 0xA6U : 0U) ^ g2;
    return (x << 8) ^ (g3 << 24) ^ (g2 << 16) ^ (g3 << 8) ^ b;
}

// S word of one 8-byte key pair: its little-endian words even and odd.
constexpr uint32_t TwofishRsEncode(uint32_t even, uint32_t odd) {
    uint32_t r = odd;
    for (int i = 0; i < 4; ++i) r = TwofishRsRemainder(r);
    r ^= even;
    for (int i = 0; i < 4; ++i) r = TwofishRsRemainder(r);
    return r;
}
// Columns 0 and 7 of the published RS matrix.
static_assert(TwofishRsEncode(0x01, 0) == 0xA402A401U && TwofishRsEncode(0, 0x01000000) == 0x0319E59EU);

}  // namespace vorrel::detail
