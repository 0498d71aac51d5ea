// The command's run: arguments to exit code, over an abstract platform.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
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

/// Where a command's general failure report goes: vorrel keeps standard output, vorrel-encrypt uses
/// standard error.
enum class ReportTo { kOutput, kError };

/// Runs a command inside the one general failure report: an escaping failure is written as
/// "Exception <class>: <message>" and gives code 1, or 128 + n when signal n caused it. Running out of
/// memory passes through, for the start-up to report.
[[nodiscard]] int RunWithFailureReport(const std::function<int(const std::vector<std::string>&, Platform&)>& run,
                                       const std::vector<std::string>& args, Platform& platform,
                                       ReportTo report_to = ReportTo::kOutput);

struct ParallelSettings;

/// The whole command, args without the program name, inside the general failure report. Large CBC and
/// block-CFB bodies are decrypted on several threads as the settings allow, with the same output and lines.
[[nodiscard]] int RunDecryptCommand(const std::vector<std::string>& args, Platform& platform);
[[nodiscard]] int RunDecryptCommand(const std::vector<std::string>& args, Platform& platform,
                                    const ParallelSettings& settings);

/// The sequential body loop from running_total on: DecryptStream slices with a progress line after each,
/// until a short slice (kExitOk) or a pending signal (its exit code).
[[nodiscard]] int DecryptSlices(Platform& platform, TCF_cipher& cipher, Stream& in, Stream& out, uint64_t input_size,
                                uint64_t& running_total);

/// Keys the cipher, applies the mode value and writes the verifier: two equal halves, one 16-byte call.
void WriteVerifier(TCF_cipher& cipher, std::span<const uint8_t> passphrase, uint8_t mode,
                   const std::array<uint8_t, 8>& verifier_half, Stream& out);

/// Encrypts the rest of in after the verifier, in 32768-byte slices of 8192-byte calls that continue the
/// chaining state. after_slice, if given, gets the bytes done so far after each slice; when it returns
/// false the body stops there and so does this, returning false.
[[nodiscard]] bool EncryptBody(TCF_cipher& cipher, Stream& in, Stream& out,
                               const std::function<bool(uint64_t)>& after_slice = {});

/// The encrypting counterpart of the run, for files the command reads: WriteVerifier, EncryptBody, Wipe.
void EncryptToFormat(TCF_cipher& cipher, std::span<const uint8_t> passphrase, uint8_t mode,
                     const std::array<uint8_t, 8>& verifier_half, Stream& in, Stream& out);

}  // namespace vorrel
