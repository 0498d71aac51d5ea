// Algorithm identifiers: stored files and the command's option table use these numbers.
#pragma once

#include <cstdint>

namespace vorrel {

inline constexpr int32_t kIdRC2 = 1;
inline constexpr int32_t kIdSHA1 = 2;
inline constexpr int32_t kIdRC5 = 3;
inline constexpr int32_t kIdRC6 = 4;
inline constexpr int32_t kIdBlowfish = 5;
inline constexpr int32_t kIdTwofish = 6;
inline constexpr int32_t kIdCast128 = 7;
inline constexpr int32_t kIdGost = 8;
inline constexpr int32_t kIdRijndael = 9;
inline constexpr int32_t kIdMisty1 = 11;
inline constexpr int32_t kIdIdea = 12;  // no class carries it
inline constexpr int32_t kIdMars = 13;
inline constexpr int32_t kIdCast256 = 15;
inline constexpr int32_t kIdRC4 = 19;
inline constexpr int32_t kIdIce = 20;
inline constexpr int32_t kIdThinIce = 21;
inline constexpr int32_t kIdIce2 = 22;
inline constexpr int32_t kIdDES = 23;
inline constexpr int32_t kId3DES = 24;

}  // namespace vorrel
