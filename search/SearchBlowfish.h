// The search's Blowfish trial: the key schedule of several candidates side by side. One schedule is 521
// encryptions, each depending on the last, so a single one waits on its own latency; eight together keep the
// load ports busier than four (1.2 times the rate on this project's benchmark machine; sixteen outgrow L1).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "search/SearchKernel.h"

namespace vorrel {

inline constexpr std::size_t kBlowfishSearchLanes = 8;

/// One candidate's tables and the chaining value E(zero block). Wiped when it dies.
struct alignas(64) BlowfishSearchKey {
    uint32_t s[4][256] = {};
    uint32_t p[18] = {};
    uint32_t iv[2] = {};  // the block's two big-endian words

    BlowfishSearchKey() = default;
    BlowfishSearchKey(const BlowfishSearchKey&) = delete;
    BlowfishSearchKey& operator=(const BlowfishSearchKey&) = delete;
    ~BlowfishSearchKey();
};

/// Keys count (at most kBlowfishSearchLanes) candidates from their digests' 20 bytes, as Init with 160 bits.
void BlowfishSearchSetKeys(const uint8_t* const* digests, std::size_t count, BlowfishSearchKey* keys) noexcept;
/// The verifier's plaintext in this mode (2 block CFB, 0 CBC), as the decryption run's 16-byte call makes it.
void BlowfishSearchVerifier(const BlowfishSearchKey& key, const uint8_t* verifier, uint8_t mode,
                            uint8_t* plain) noexcept;

/// The search kernel of these functions: kBlowfishSearchLanes lanes from the digests' bytes.
[[nodiscard]] std::unique_ptr<SearchKernel> MakeBlowfishSearchKernel();

}  // namespace vorrel
