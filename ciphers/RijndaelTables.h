// Rijndael S-boxes and round tables, built at compile time from FIPS-197 sections 4.2, 5.1.1 and 5.3.2;
// spot-checked against the shared reference table aes_sbox.txt.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vorrel::detail::rijndael {

// GF(2^8) modulo x^8 + x^4 + x^3 + x + 1 (FIPS-197 section 4.2).
constexpr uint8_t XTime(uint8_t x) noexcept { return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) != 0 ? 0x1B : 0x00)); }

constexpr uint8_t Multiply(uint8_t a, uint8_t b) noexcept {
    uint8_t product = 0;
    for (; b != 0; b = static_cast<uint8_t>(b >> 1), a = XTime(a))
        if ((b & 1) != 0) product = static_cast<uint8_t>(product ^ a);
    return product;
}

// x^254 is the multiplicative inverse, and maps 0 to 0 as FIPS-197 section 5.1.1 requires. Square and
// multiply keeps the compile-time work within clang's constexpr step limit.
constexpr uint8_t Inverse(uint8_t x) noexcept {
    uint8_t result = 1;
    for (unsigned e = 254; e != 0; e >>= 1, x = Multiply(x, x))
        if ((e & 1) != 0) result = Multiply(result, x);
    return result;
}

constexpr uint8_t RotateLeft8(uint8_t x, int n) noexcept { return static_cast<uint8_t>((x << n) | (x >> (8 - n))); }

consteval std::array<uint8_t, 256> MakeSBox() {
    std::array<uint8_t, 256> box{};
    for (std::size_t x = 0; x < 256; ++x) {
        const uint8_t b = Inverse(static_cast<uint8_t>(x));
        // The affine map of FIPS-197 section 5.1.1, written as rotations.
        box[x] = static_cast<uint8_t>(b ^ RotateLeft8(b, 1) ^ RotateLeft8(b, 2) ^ RotateLeft8(b, 3) ^
                                      RotateLeft8(b, 4) ^ 0x63);
    }
    return box;
}

consteval std::array<uint8_t, 256> MakeInverse(const std::array<uint8_t, 256>& box) {
    std::array<uint8_t, 256> inverse{};
    for (std::size_t x = 0; x < 256; ++x) inverse[box[x]] = static_cast<uint8_t>(x);
    return inverse;
}

struct Column {
    uint8_t c0, c1, c2, c3;  // coefficients, least significant byte first
};

// Entry x: the column (c0·v, c1·v, c2·v, c3·v) for v = sub[x], least significant byte first.
consteval std::array<uint32_t, 256> MakeColumnTable(const std::array<uint8_t, 256>& sub, Column k) {
    std::array<uint32_t, 256> table{};
    for (std::size_t x = 0; x < 256; ++x) {
        const uint8_t v = sub[x];
        table[x] = uint32_t{Multiply(k.c0, v)} | (uint32_t{Multiply(k.c1, v)} << 8) |
                   (uint32_t{Multiply(k.c2, v)} << 16) | (uint32_t{Multiply(k.c3, v)} << 24);
    }
    return table;
}

consteval std::array<uint32_t, 256> Rotated(const std::array<uint32_t, 256>& table, int bits) {
    std::array<uint32_t, 256> rotated{};
    for (std::size_t x = 0; x < 256; ++x) rotated[x] = (table[x] << bits) | (table[x] >> (32 - bits));
    return rotated;
}

consteval std::array<uint8_t, 256> Identity() {
    std::array<uint8_t, 256> identity{};
    for (std::size_t x = 0; x < 256; ++x) identity[x] = static_cast<uint8_t>(x);
    return identity;
}

// The round constants of FIPS-197 section 5.2: each the previous one doubled, in the low byte.
consteval std::array<uint32_t, 30> MakeRoundConstants() {
    std::array<uint32_t, 30> constants{};
    uint8_t rc = 1;
    for (auto& constant : constants) {
        constant = rc;
        rc = XTime(rc);
    }
    return constants;
}

// clang-format off
inline constexpr Column kMixColumn{0x02, 0x01, 0x01, 0x03};     // FIPS-197 section 5.1.3
inline constexpr Column kInvMixColumn{0x0E, 0x09, 0x0D, 0x0B};  // FIPS-197 section 5.3.3
// clang-format on

inline constexpr std::array<uint8_t, 256> SBox = MakeSBox();
inline constexpr std::array<uint8_t, 256> InvSBox = MakeInverse(SBox);

// SubBytes and MixColumns in one lookup; ShiftRows is the choice of input column.
inline constexpr std::array<uint32_t, 256> EncTable1 = MakeColumnTable(SBox, kMixColumn);
inline constexpr std::array<uint32_t, 256> EncTable2 = Rotated(EncTable1, 8);
inline constexpr std::array<uint32_t, 256> EncTable3 = Rotated(EncTable1, 16);
inline constexpr std::array<uint32_t, 256> EncTable4 = Rotated(EncTable1, 24);

inline constexpr std::array<uint32_t, 256> DecTable1 = MakeColumnTable(InvSBox, kInvMixColumn);
inline constexpr std::array<uint32_t, 256> DecTable2 = Rotated(DecTable1, 8);
inline constexpr std::array<uint32_t, 256> DecTable3 = Rotated(DecTable1, 16);
inline constexpr std::array<uint32_t, 256> DecTable4 = Rotated(DecTable1, 24);

// InvMixColumns alone, for the decryption round keys of the equivalent inverse cipher.
inline constexpr std::array<uint32_t, 256> InvMixTable1 = MakeColumnTable(Identity(), kInvMixColumn);
inline constexpr std::array<uint32_t, 256> InvMixTable2 = Rotated(InvMixTable1, 8);
inline constexpr std::array<uint32_t, 256> InvMixTable3 = Rotated(InvMixTable1, 16);
inline constexpr std::array<uint32_t, 256> InvMixTable4 = Rotated(InvMixTable1, 24);

inline constexpr std::array<uint32_t, 30> RoundConstants = MakeRoundConstants();

consteval bool IsInversePair(const std::array<uint8_t, 256>& box, const std::array<uint8_t, 256>& inverse) {
    for (std::size_t x = 0; x < 256; ++x)
        if (inverse[box[x]] != x) return false;
    return true;
}

// clang-format off
// SBox is a permutation; spot entries of FIPS-197 Figures 7 and 14 (as aes_sbox.txt lists them), and the
// first round-table words worked by hand: 2·63, 63, 63, 3·63 and 14·52, 9·52, 13·52, 11·52.
static_assert(IsInversePair(SBox, InvSBox));
static_assert(SBox[0x00] == 0x63 && SBox[0x01] == 0x7C && SBox[0x53] == 0xED && SBox[0x9A] == 0xB8 &&
              SBox[0xFF] == 0x16);
static_assert(InvSBox[0x00] == 0x52 && InvSBox[0x01] == 0x09 && InvSBox[0xED] == 0x53 && InvSBox[0xFF] == 0x7D);
static_assert(EncTable1[0x00] == 0xA56363C6U && DecTable1[0x00] == 0x50A7F451U);
static_assert(RoundConstants[0] == 0x01 && RoundConstants[8] == 0x1B && RoundConstants[9] == 0x36);
// clang-format on

}  // namespace vorrel::detail::rijndael
