// The encrypted file format: the verifier, the slices of the body and their progress arithmetic. Pure
// computation over streams: no threads and no operating system, so every build of the project can use it.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "framework/BlockCipher.h"
#include "framework/Cipher.h"
#include "framework/Stream.h"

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

/// The verifier rule: a decrypted verifier opens the file when its two 8-byte halves agree. Every trial,
/// the search's kernels included, decides with it. Not constant time: the verifier is public.
[[nodiscard]] bool VerifierHalvesAgree(const uint8_t* plain) noexcept;

/// For a keyed block cipher: the verifier opens in this mode (2 block CFB, 0 CBC). Worked out from the block
/// functions as the modes define them, with the chaining value E(zero block) the key gives: block CFB
/// P_i = C_i ^ E(C_i-1), CBC P_i = D(C_i) ^ C_i-1. The cipher's chaining state is untouched.
[[nodiscard]] bool BlockVerifierOpens(TCF_blockcipher& cipher, const uint8_t* verifier, uint8_t mode);

/// The one trial of a keyed cipher against a verifier in a mode: BlockVerifierOpens for a block cipher, for
/// the stream cipher a reset, the mode value and one 16-byte call on a copy. The verifier is not changed.
[[nodiscard]] bool VerifierOpens(TCF_cipher& cipher, const uint8_t* verifier, uint8_t mode);

/// For a keyed cipher at its start: applies the mode value and decrypts the verifier in place; true when its
/// halves are equal. The cipher keeps the chaining state the body continues from; the verifier is wiped.
[[nodiscard]] bool TestVerifier(TCF_cipher& cipher, uint8_t mode, std::array<uint8_t, kVerifierSize>& verifier);

/// Keys the cipher from the passphrase, applies the mode value and decrypts the verifier in place: true when
/// its halves are equal. The cipher keeps the chaining state the body continues from; the verifier is wiped.
[[nodiscard]] bool KeyAndTestVerifier(TCF_cipher& cipher, std::span<const uint8_t> passphrase, uint8_t mode,
                                      std::array<uint8_t, kVerifierSize>& verifier);

/// Whether a fresh instance of the class with this Id, as each run of the command has, opens a copy of the
/// verifier with the passphrase and mode value; false when no class carries the Id. The instance is wiped.
[[nodiscard]] bool FreshCipherOpens(int32_t id, std::span<const uint8_t> passphrase, uint8_t mode,
                                    const std::array<uint8_t, kVerifierSize>& verifier);

/// Keys the cipher, applies the mode value and writes the verifier: two equal halves, one 16-byte call.
void WriteVerifier(TCF_cipher& cipher, std::span<const uint8_t> passphrase, uint8_t mode,
                   const std::array<uint8_t, 8>& verifier_half, Stream& out);

/// Encrypts the rest of in after the verifier, in 32768-byte slices of 8192-byte calls that continue the
/// chaining state, on the calling thread (vorrel-encrypt runs the same body through the pipeline).
void EncryptBody(TCF_cipher& cipher, Stream& in, Stream& out);

/// The encrypting counterpart of the decryption, for files the command reads: WriteVerifier, EncryptBody,
/// Wipe.
void EncryptToFormat(TCF_cipher& cipher, std::span<const uint8_t> passphrase, uint8_t mode,
                     const std::array<uint8_t, 8>& verifier_half, Stream& in, Stream& out);

}  // namespace vorrel
