// Byte, bit and comparison helpers shared by the framework and every algorithm.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace vorrel {

/// Dest[i] ^= Source[i] for i < Size; nothing for Size <= 0.
void XorBytes(uint8_t* dest, const uint8_t* source, int32_t size) noexcept;

/// Constant-time equality of Size bytes: no early exit; Size <= 0 gives true.
[[nodiscard]] bool BytesEqual(const uint8_t* a, const uint8_t* b, int32_t size) noexcept;

// The 32-bit rotations use Count mod 32: RC5 and RC6 pass whole data words as counts.
constexpr uint32_t RotateLeft32(uint32_t value, uint32_t count) noexcept {
    return std::rotl(value, static_cast<int>(count & 31U));
}
constexpr uint32_t RotateRight32(uint32_t value, uint32_t count) noexcept {
    return std::rotr(value, static_cast<int>(count & 31U));
}
constexpr uint16_t RotateLeft16(uint16_t value, uint32_t count) noexcept {
    return std::rotl(value, static_cast<int>(count & 15U));
}
constexpr uint16_t RotateRight16(uint16_t value, uint32_t count) noexcept {
    return std::rotr(value, static_cast<int>(count & 15U));
}
constexpr uint32_t ByteSwap32(uint32_t value) noexcept {
    return (value >> 24) | ((value >> 8) & 0x0000FF00U) | ((value << 8) & 0x00FF0000U) | (value << 24);
}

// Byte-order loads and stores: block functions never cast byte buffers to words.
constexpr uint32_t LoadBE32(const uint8_t* p) noexcept {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
constexpr uint32_t LoadLE32(const uint8_t* p) noexcept {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
constexpr uint16_t LoadBE16(const uint8_t* p) noexcept { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
constexpr uint16_t LoadLE16(const uint8_t* p) noexcept { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
constexpr void StoreBE32(uint8_t* p, uint32_t v) noexcept {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}
constexpr void StoreLE32(uint8_t* p, uint32_t v) noexcept {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
constexpr void StoreBE16(uint8_t* p, uint16_t v) noexcept {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
constexpr void StoreLE16(uint8_t* p, uint16_t v) noexcept {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
constexpr uint8_t Byte0(uint32_t v) noexcept { return static_cast<uint8_t>(v); }
constexpr uint8_t Byte1(uint32_t v) noexcept { return static_cast<uint8_t>(v >> 8); }
constexpr uint8_t Byte2(uint32_t v) noexcept { return static_cast<uint8_t>(v >> 16); }
constexpr uint8_t Byte3(uint32_t v) noexcept { return static_cast<uint8_t>(v >> 24); }

}  // namespace vorrel
