// The command's run: arguments to exit code, over an abstract platform.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "command/platform/Platform.h"
#include "framework/Cipher.h"

namespace vorrel {

/// The slice DecryptStream is called with; the progress line follows each call.
inline constexpr int32_t kSliceSize = 32768;
inline constexpr std::size_t kVerifierSize = 16;

/// floor(done * 100 / total) without overflow for any 64-bit sizes; 0 when total is 0.
[[nodiscard]] int64_t ProgressPercent(uint64_t done, uint64_t total) noexcept;

/// Sets the mode value (0 CBC, 2 block CFB): CipherMode for a block cipher, RC4's first state entry.
void ApplyModeValue(TCF_cipher& cipher, uint8_t mode);

struct ParallelSettings;

/// The whole command, args without the program name. Holds the one general failure report. Large CBC and
/// block-CFB bodies are decrypted on several threads as the settings allow, with the same output and lines.
[[nodiscard]] int RunDecryptCommand(const std::vector<std::string>& args, Platform& platform);
[[nodiscard]] int RunDecryptCommand(const std::vector<std::string>& args, Platform& platform,
                                    const ParallelSettings& settings);

/// The sequential body loop from running_total on: DecryptStream slices with a progress line after each,
/// until a short slice (kExitOk) or a pending signal (its exit code).
[[nodiscard]] int DecryptSlices(Platform& platform, TCF_cipher& cipher, Stream& in, Stream& out, uint64_t input_size,
                                uint64_t& running_total);

/// The encrypting counterpart of the run, for files the command reads: key, mode, verifier of two equal
/// halves in one 16-byte call, then the body in 32768-byte slices of 8192-byte calls.
void EncryptToFormat(TCF_cipher& cipher, std::span<const uint8_t> passphrase, uint8_t mode,
                     const std::array<uint8_t, 8>& verifier_half, Stream& in, Stream& out);

}  // namespace vorrel
