// The RC5 key schedule (Rivest, "The RC5 Encryption Algorithm", section 4.3), which RC6 reuses with a
// longer table (RC6 paper, section 2.3). Included only by RC5.cpp and RC6.cpp.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "framework/Helpers.h"
#include "framework/SecureMemory.h"

namespace vorrel::detail {

// P32 = Odd((e - 2) * 2^32), Q32 = Odd((phi - 1) * 2^32): RC5 paper, section 4.3.
inline constexpr uint32_t kP32 = 0xB7E15163U;
inline constexpr uint32_t kQ32 = 0x9E3779B9U;

template <std::size_t N>
consteval std::array<uint32_t, N> MakeMagicTable() {
    std::array<uint32_t, N> table{};
    for (std::size_t i = 0; i < N; ++i) table[i] = kP32 + static_cast<uint32_t>(i) * kQ32;
    return table;
}

/// Mixes bytes key bytes (1 to 256) into s, which starts as the magic table.
template <std::size_t N>
void MixRC5Key(const uint8_t* key, std::size_t bytes, const std::array<uint32_t, N>& magic,
               WipedArray<uint32_t, N>& s) noexcept {
    uint32_t l[64] = {};  // key words, little-endian; a last partial word is completed with zero bytes
    for (std::size_t i = 0; i < bytes; ++i) l[i / 4] |= uint32_t{key[i]} << (8 * (i % 4));
    const std::size_t c = (bytes + 3) / 4;
    std::copy(magic.begin(), magic.end(), s.begin());

    uint32_t a = 0, b = 0;
    std::size_t i = 0, j = 0;
    for (std::size_t step = 0; step < 3 * std::max(N, c); ++step) {
        a = s[i] = RotateLeft32(s[i] + a + b, 3);
        b = l[j] = RotateLeft32(l[j] + a + b, a + b);
        i = (i + 1) % N;
        j = (j + 1) % c;
    }
    SecureWipe(l, sizeof(l));
}

}  // namespace vorrel::detail
