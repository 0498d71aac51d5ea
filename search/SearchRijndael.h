// The search's Rijndael trial on the CPU's AES instructions: a 160-bit key padded to 192 bits (12 rounds),
// expanded without the general Init's extra tables, sixteen candidates at a time, and the verifier tested in
// both modes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "search/SearchKernel.h"
#include "search/Sha1Batch.h"

namespace vorrel {

/// Candidates keyed side by side, so the instructions' latencies overlap: as many as one SHA-1 batch.
inline constexpr std::size_t kRijndaelSearchLanes = 16;
static_assert(kRijndaelSearchLanes == kSha1BatchLanes);

/// Which verifier tests a batch's keys serve (bits): block CFB needs E(E(0)), CBC the inverse cipher's keys.
inline constexpr unsigned kRijndaelSearchCfb = 1;
inline constexpr unsigned kRijndaelSearchCbc = 2;
/// With RijndaelSearchHashAndKey's verifier: no other verifier is expected on these keys, so the inverse cipher's
/// rows are not made (another CBC test still works, on the straightforward inverse cipher, slower).
inline constexpr unsigned kRijndaelSearchOneVerifier = 4;

/// Sixteen candidates' keys, four to a 512-bit row as the AES instructions take them four keys per register:
/// round key r of lane 4q + m is bytes 16q .. 16q + 15 of encrypt[r][m]. Reused batch after batch by one
/// worker (no allocation), wiped when it dies.
struct alignas(64) RijndaelSearchBatch {
    uint8_t encrypt[13][4][64] = {};
    /// The equivalent inverse cipher's, in the order decryption takes them.
    uint8_t decrypt[13][4][64] = {};
    /// The chaining value E(0), and E(E(0)) that block CFB's verifier test needs for every file alike.
    uint8_t iv[4][64] = {};
    uint8_t iv_encrypted[4][64] = {};
    /// decrypt holds the keys (else CBC's test takes encrypt, InvMixColumns on the state).
    bool inverse_rows = false;

    RijndaelSearchBatch() = default;
    RijndaelSearchBatch(const RijndaelSearchBatch&) = delete;
    RijndaelSearchBatch& operator=(const RijndaelSearchBatch&) = delete;
    ~RijndaelSearchBatch();
    void Wipe() noexcept;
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

/// Keys as Init with 160 bits makes them, for the lanes below count (at most kRijndaelSearchLanes), straight from
/// the SHA-1 state words (Sha1BatchColumns): digest byte 4i + k is byte 3 - k of columns[i][lane]. Lanes from
/// count on are keyed too (from whatever their columns hold) and never reported. Only when
/// RijndaelSearchAvailable.
void RijndaelSearchKeyBatch(const uint32_t (*columns)[kSha1BatchLanes], std::size_t count, unsigned tests,
                            RijndaelSearchBatch& batch) noexcept;
/// The same from digest bytes (count of them), for callers that have no columns.
void RijndaelSearchKeyDigests(const uint8_t* const* digests, std::size_t count, unsigned tests,
                              RijndaelSearchBatch& batch) noexcept;
/// RijndaelSearchKeyBatch of columns while hashing the next batch: next_columns := Sha1BatchColumns(next). The
/// keying's AES instructions run between the SHA-1 rounds, on other execution units; without the instructions
/// for that, or with a message too long for one block, the two run one after the other. next_columns must not
/// be columns. With a verifier, it is tested on the way in the modes the keys serve, as RijndaelSearchOpens
/// does: opens[0] gets the lanes that open it in block CFB, opens[1] in CBC (0 for a mode not served).
void RijndaelSearchHashAndKey(const Sha1Message* next, std::size_t next_count,
                              uint32_t (*next_columns)[kSha1BatchLanes], Sha1BatchScratch& scratch,
                              const uint32_t (*columns)[kSha1BatchLanes], std::size_t count, unsigned tests,
                              RijndaelSearchBatch& batch, const uint8_t* verifier = nullptr,
                              uint32_t* opens = nullptr) noexcept;
/// Bit i set where lane i (below count) opens the verifier in this mode (2 block CFB, 0 CBC): the 16-byte
/// plaintext the decryption run's call makes has equal halves. The batch must serve that mode's test.
[[nodiscard]] uint32_t RijndaelSearchOpens(const RijndaelSearchBatch& batch, std::size_t count, const uint8_t* verifier,
                                           uint8_t mode) noexcept;
/// That plaintext itself for the lanes below count, made by the same code.
void RijndaelSearchPlains(const RijndaelSearchBatch& batch, std::size_t count, const uint8_t* verifier, uint8_t mode,
                          uint8_t (*plains)[16]) noexcept;

/// The search kernel of these functions: sixteen lanes, keyed from the columns between the next batch's SHA-1
/// rounds. Null without the AES instructions.
[[nodiscard]] std::unique_ptr<SearchKernel> MakeRijndaelSearchKernel();

}  // namespace vorrel
