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

/// Reads until the verifier is full or the input ends; bytes not read stay zero.
void ReadVerifier(Stream& input, std::array<uint8_t, kVerifierSize>& verifier);

/// Keys the cipher from the passphrase, applies the mode value and decrypts the verifier in place: true when
/// its halves are equal. The cipher keeps the chaining state the body continues from; the verifier is wiped.
[[nodiscard]] bool KeyAndTestVerifier(TCF_cipher& cipher, std::span<const uint8_t> passphrase, uint8_t mode,
                                      std::array<uint8_t, kVerifierSize>& verifier);

/// Runs a command inside the one general failure report: an escaping failure is written as
/// "Exception <class>: <message>" and gives code 1, or 128 + n when signal n caused it.
[[nodiscard]] int RunWithFailureReport(int (*run)(const std::vector<std::string>&, Platform&),
                                       const std::vector<std::string>& args, Platform& platform);

/// The whole command, args without the program name, inside the general failure report.
[[nodiscard]] int RunDecryptCommand(const std::vector<std::string>& args, Platform& platform);

/// The encrypting counterpart of the run, for files the command reads: key, mode, verifier of two equal
/// halves in one 16-byte call, then the body in 32768-byte slices of 8192-byte calls.
void EncryptToFormat(TCF_cipher& cipher, std::span<const uint8_t> passphrase, uint8_t mode,
                     const std::array<uint8_t, 8>& verifier_half, Stream& in, Stream& out);

}  // namespace vorrel
