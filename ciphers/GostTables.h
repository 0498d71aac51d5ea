// GOST 28147-89 S-boxes k1..k8 of id-GostR3411-94-TestParamSet (RFC 4357 section 11.2), copied from the
// shared reference table gost_test_paramset.txt; the byte tables of the round function are built from them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "framework/Helpers.h"

namespace vorrel::detail {

// GostSBoxes[n] is k(n+1): k1 substitutes bits 0-3 of the round-function input, k8 bits 28-31.
// clang-format off
inline constexpr std::array<std::array<uint8_t, 16>, 8> GostSBoxes = {{
    {4, 10, 9, 2, 13, 8, 0, 14, 6, 11, 1, 12, 7, 15, 5, 3},
    {14, 11, 4, 12, 6, 13, 15, 10, 2, 3, 8, 1, 0, 7, 5, 9},
    {5, 8, 1, 13, 10, 3, 4, 2, 14, 15, 12, 7, 6, 0, 9, 11},
    {7, 13, 10, 1, 0, 8, 9, 15, 14, 4, 6, 12, 11, 2, 5, 3},
    {6, 12, 7, 1, 5, 15, 13, 8, 4, 10, 9, 14, 0, 3, 11, 2},
    {4, 11, 10, 0, 7, 2, 1, 13, 3, 6, 8, 5, 9, 12, 15, 14},
    {13, 11, 4, 1, 3, 15, 5, 9, 0, 10, 14, 7, 6, 8, 2, 12},
    {1, 15, 13, 0, 5, 7, 10, 4, 9, 2, 3, 14, 6, 11, 8, 12},
}};
// clang-format on

// Ti[b] is the round function's substitution of byte i = b, shifted into place and rotated left by 11;
// the four parts occupy disjoint bits, so their XOR is the rotation of the whole substituted word.
consteval std::array<std::array<uint32_t, 256>, 4> BuildGostSBoxTables() {
    std::array<std::array<uint32_t, 256>, 4> tables{};
    for (std::size_t i = 0; i < 4; ++i) {
        for (std::size_t b = 0; b < 256; ++b) {
            const uint32_t substituted =
                (uint32_t{GostSBoxes[2 * i + 1][b >> 4]} << 4) | uint32_t{GostSBoxes[2 * i][b & 15]};
            tables[i][b] = RotateLeft32(substituted << (8 * i), 11);
        }
    }
    return tables;
}
inline constexpr std::array<std::array<uint32_t, 256>, 4> GostSBoxTables = BuildGostSBoxTables();

consteval bool EveryGostSBoxIsAPermutation() {
    for (const auto& box : GostSBoxes) {
        unsigned seen = 0;
        for (uint8_t v : box) seen |= 1U << v;
        if (seen != 0xFFFFU) return false;
    }
    return true;
}
static_assert(EveryGostSBoxIsAPermutation());
static_assert(GostSBoxes[0][0] == 4 && GostSBoxes[7][0] == 1);

}  // namespace vorrel::detail
