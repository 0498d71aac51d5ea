// Rijndael on the CPU's AES instructions (AES-NI, VAES for two blocks per instruction, and VAES on the 512-bit
// registers for four), chosen at run time by the caller after HasAesNi, HasVaes or HasVaes512.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorrel::detail::rijndael_hw {

[[nodiscard]] bool HasAesNi() noexcept;
[[nodiscard]] bool HasVaes() noexcept;
/// VAES with AVX-512F, and the OS saving the 512-bit registers.
[[nodiscard]] bool HasVaes512() noexcept;

/// Bytes per round key in the key layout below: the 16 key bytes twice, one copy per VAES lane.
inline constexpr std::size_t kKeySlot = 32;

// keys: rounds + 1 slots in the order the instructions take them: RoundKeys rows 0..Nr for encryption,
// InverseRoundKeys rows Nr..0 for decryption. Read in place, so no copy of key material is left behind.
void EncryptAesNi(const uint8_t* keys, std::size_t rounds, const uint8_t* in, uint8_t* out,
                  std::size_t blocks) noexcept;
void DecryptAesNi(const uint8_t* keys, std::size_t rounds, const uint8_t* in, uint8_t* out,
                  std::size_t blocks) noexcept;
void EncryptVaes(const uint8_t* keys, std::size_t rounds, const uint8_t* in, uint8_t* out, std::size_t blocks) noexcept;
void DecryptVaes(const uint8_t* keys, std::size_t rounds, const uint8_t* in, uint8_t* out, std::size_t blocks) noexcept;
void EncryptVaes512(const uint8_t* keys, std::size_t rounds, const uint8_t* in, uint8_t* out,
                    std::size_t blocks) noexcept;
void DecryptVaes512(const uint8_t* keys, std::size_t rounds, const uint8_t* in, uint8_t* out,
                    std::size_t blocks) noexcept;

// CBC (inverse keys) and block-CFB (encryption keys) decryption of full blocks in place or not; chain holds
// the 16-byte chaining value and ends as the last ciphertext block.
void DecryptCbcAesNi(const uint8_t* keys, std::size_t rounds, const uint8_t* in, uint8_t* out, std::size_t blocks,
                     uint8_t* chain) noexcept;
void DecryptCfbAesNi(const uint8_t* keys, std::size_t rounds, const uint8_t* in, uint8_t* out, std::size_t blocks,
                     uint8_t* chain) noexcept;
void DecryptCbcVaes(const uint8_t* keys, std::size_t rounds, const uint8_t* in, uint8_t* out, std::size_t blocks,
                    uint8_t* chain) noexcept;
void DecryptCfbVaes(const uint8_t* keys, std::size_t rounds, const uint8_t* in, uint8_t* out, std::size_t blocks,
                    uint8_t* chain) noexcept;
void DecryptCbcVaes512(const uint8_t* keys, std::size_t rounds, const uint8_t* in, uint8_t* out, std::size_t blocks,
                       uint8_t* chain) noexcept;
void DecryptCfbVaes512(const uint8_t* keys, std::size_t rounds, const uint8_t* in, uint8_t* out, std::size_t blocks,
                       uint8_t* chain) noexcept;

}  // namespace vorrel::detail::rijndael_hw
