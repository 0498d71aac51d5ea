// The search's Blowfish trial: the key schedule of several candidates side by side. One schedule is 521
// encryptions, each depending on the last, so a single one waits on its own latency. Eight side by side, their
// tables at fixed offsets from one base, take about 2.4 cycles a lane and round on this project's benchmark
// machine, what a bare loop of the same rounds takes; ten or twelve run at 0.96 and 0.88 times the rate (their
// halves spill, and twelve fill L1) and sixteen outgrow L1 (0.45 times). With BMI's bextr for byte 2 they take
// 2.3; bextr for a second or third byte, or both halves of a block in one 64-bit register (three bextr and a
// rorx a round, 13 instructions against 15), measured 3 to 7 % slower, and fewer moves no faster.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "search/SearchKernel.h"

namespace vorrel {

inline constexpr std::size_t kBlowfishSearchLanes = 8;

/// One candidate's tables and the chaining value E(zero block); a run of them is one lane each, every table a
/// displacement from the run's start. Line-aligned, which also puts the lanes 128 bytes apart modulo 4 KB (more
/// padding measured no faster). Wiped when it dies.
struct alignas(64) BlowfishSearchKey {
    uint32_t s[4][256] = {};
    uint32_t p[18] = {};
    uint32_t iv[2] = {};  // the block's two big-endian words

    BlowfishSearchKey() = default;
    BlowfishSearchKey(const BlowfishSearchKey&) = delete;
    BlowfishSearchKey& operator=(const BlowfishSearchKey&) = delete;
    ~BlowfishSearchKey();
};

/// Keys count (at most kBlowfishSearchLanes) candidates from their digests' 20 bytes into keys[0 .. count - 1],
/// as Init with 160 bits. On x86-64 CPUs with BMI its rounds take byte 2 of a half with one bextr (about 5 % faster
/// on this project's benchmark machine); elsewhere, and in BlowfishSearchSetKeysPortable, they are portable.
void BlowfishSearchSetKeys(const uint8_t* const* digests, std::size_t count, BlowfishSearchKey* keys) noexcept;
void BlowfishSearchSetKeysPortable(const uint8_t* const* digests, std::size_t count, BlowfishSearchKey* keys) noexcept;
/// The verifier's plaintext in this mode (2 block CFB, 0 CBC), as the decryption run's 16-byte call makes it.
void BlowfishSearchVerifier(const BlowfishSearchKey& key, const uint8_t* verifier, uint8_t mode,
                            uint8_t* plain) noexcept;

/// The search kernel of these functions: kBlowfishSearchLanes lanes from the digests' bytes.
[[nodiscard]] std::unique_ptr<SearchKernel> MakeBlowfishSearchKernel();

}  // namespace vorrel
