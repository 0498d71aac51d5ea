// The search's Rijndael trial on the CPU's AES instructions: a 160-bit key padded to 192 bits (12 rounds),
// expanded without the general Init's extra tables, and the verifier tested in both modes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorrel {

/// One candidate's key: round keys both ways, the chaining value E(0) and E(E(0)), which block CFB's
/// verifier test needs for every file alike. Wiped when it dies.
// Whole cache lines: the search writes a worker's keys per candidate, and no other data shares their lines.
struct alignas(64) RijndaelSearchKey {
    alignas(16) uint8_t encrypt[13][16] = {};
    alignas(16) uint8_t decrypt[13][16] = {};
    alignas(16) uint8_t iv[16] = {};
    alignas(16) uint8_t iv_encrypted[16] = {};

    RijndaelSearchKey() = default;
    RijndaelSearchKey(const RijndaelSearchKey&) = delete;
    RijndaelSearchKey& operator=(const RijndaelSearchKey&) = delete;
    ~RijndaelSearchKey();
};

/// The CPU has the AES instructions (and this build the code for them).
[[nodiscard]] bool RijndaelSearchAvailable() noexcept;

/// How the keys are made: AES-NI on four candidates per register, or VAES on sixteen (AVX-512).
enum class RijndaelSearchPath : uint8_t { kAesNi, kVaes512 };
/// True when this build has the path and the CPU runs it.
[[nodiscard]] bool RijndaelSearchPathAvailable(RijndaelSearchPath path) noexcept;
/// Test and benchmark hook: use this path from now on; false (and no change) when it is not available.
bool ForceRijndaelSearchPath(RijndaelSearchPath path) noexcept;
/// Back to the widest available path.
void ResetRijndaelSearchPath() noexcept;
[[nodiscard]] const char* RijndaelSearchPathName(RijndaelSearchPath path) noexcept;
/// Keys from the digest's 20 bytes, as Init with 160 bits does. Only when RijndaelSearchAvailable.
void RijndaelSearchSetKey(const uint8_t* digest, RijndaelSearchKey& key) noexcept;
/// Candidates keyed side by side, so the instructions' latencies overlap: as many as one SHA-1 batch.
inline constexpr std::size_t kRijndaelSearchLanes = 16;
/// RijndaelSearchSetKey for count (at most kRijndaelSearchLanes) digests at once.
void RijndaelSearchSetKeys(const uint8_t* const* digests, std::size_t count, RijndaelSearchKey* keys) noexcept;
/// The verifier's plaintext in this mode (2 block CFB, 0 CBC), as the decryption run's 16-byte call makes it.
void RijndaelSearchVerifier(const RijndaelSearchKey& key, const uint8_t* verifier, uint8_t mode,
                            uint8_t* plain) noexcept;
/// RijndaelSearchVerifier for count (at most kRijndaelSearchLanes) keys at once: plains[i] from keys[i].
void RijndaelSearchVerifiers(const RijndaelSearchKey* keys, std::size_t count, const uint8_t* verifier, uint8_t mode,
                             uint8_t (*plains)[16]) noexcept;

}  // namespace vorrel
