// ICE constants as published with the algorithm (M. Kwan, "The Design of the ICE Encryption Algorithm",
// FSE 1997): S-box moduli and XOR offsets, P-box and key rotation schedule.
#pragma once

#include <array>
#include <cstdint>

namespace vorrel::detail {

// clang-format off
// Irreducible degree-8 polynomial for S-box j (down) and row r (across).
inline constexpr std::array<std::array<uint16_t, 4>, 4> IceSMod = {{
    {333, 313, 505, 369},
    {379, 375, 319, 391},
    {361, 445, 451, 397},
    {397, 425, 395, 505},
}};
inline constexpr std::array<std::array<uint8_t, 4>, 4> IceSXor = {{
    {0x83, 0x85, 0x9B, 0xCD},
    {0xCC, 0xA7, 0xAD, 0x41},
    {0x4B, 0x2E, 0xD4, 0x33},
    {0xEA, 0xCB, 0x2E, 0x04},
}};
// Entry i: the output bit that input bit i moves to.
inline constexpr std::array<uint32_t, 32> IcePBox = {
    0x00000001, 0x00000080, 0x00000400, 0x00002000, 0x00080000, 0x00200000, 0x01000000, 0x40000000,
    0x00000008, 0x00000020, 0x00000100, 0x00004000, 0x00010000, 0x00800000, 0x04000000, 0x20000000,
    0x00000004, 0x00000010, 0x00000200, 0x00008000, 0x00020000, 0x00400000, 0x08000000, 0x10000000,
    0x00000002, 0x00000040, 0x00000800, 0x00001000, 0x00040000, 0x00100000, 0x02000000, 0x80000000,
};
// First eight: forward subkey builds; last eight: backward ones.
inline constexpr std::array<uint8_t, 16> IceKeyRot = {0, 1, 2, 3, 2, 1, 3, 0, 1, 3, 2, 0, 3, 1, 0, 2};
// clang-format on

/// The four S-boxes merged with the P-box, S-box j's 10-bit input to its 32-bit output: built on the first
/// use in the process, by the class or the search kernel, and shared by both (no key material).
[[nodiscard]] const std::array<std::array<uint32_t, 1024>, 4>& IceSBoxTables();

static_assert([] {
    uint32_t all = 0;
    for (uint32_t mask : IcePBox) all |= mask;
    return all == 0xFFFFFFFFU;  // 32 one-bit masks covering every bit: a permutation
}());
static_assert([] {
    for (const auto& row : IceSMod)
        for (uint16_t m : row)
            if (m < 0x100 || m > 0x1FF) return false;
    return true;  // every modulus has degree 8
}());

}  // namespace vorrel::detail
