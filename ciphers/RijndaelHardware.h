// Rijndael on the CPU's AES instructions (AES-NI, and VAES for two blocks per instruction), chosen at run
// time. Round keys are the table path's rows (8 words each, round key in words 0..3), read as their bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorrel::detail::rijndael_hw {

[[nodiscard]] bool HasAesNi() noexcept;
[[nodiscard]] bool HasVaes() noexcept;

// rows: RoundKeys rows 0..rounds. Decryption takes InverseRoundKeys (InvMixColumns already applied).
void EncryptAesNi(const uint32_t* rows, std::size_t rounds, const uint8_t* in, uint8_t* out,
                  std::size_t blocks) noexcept;
void DecryptAesNi(const uint32_t* rows, std::size_t rounds, const uint8_t* in, uint8_t* out,
                  std::size_t blocks) noexcept;
void EncryptVaes(const uint32_t* rows, std::size_t rounds, const uint8_t* in, uint8_t* out,
                 std::size_t blocks) noexcept;
void DecryptVaes(const uint32_t* rows, std::size_t rounds, const uint8_t* in, uint8_t* out,
                 std::size_t blocks) noexcept;

}  // namespace vorrel::detail::rijndael_hw
