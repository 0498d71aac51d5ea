// Twofish (Schneier et al., 1998): 128-bit block, 16 rounds, keys of up to 256 bits, fully keyed.
#pragma once

#include "framework/BlockCipher.h"

namespace vorrel {

class TCF_twofish final : public TCF_blockcipher {
public:
    /// Builds the process-wide MDS tables on the first construction in the process.
    explicit TCF_twofish(TComponent* owner = nullptr);

    static const TCF_cipherclass Class;
    /// How many times the MDS tables have been built in this process: never more than once.
    [[nodiscard]] static int32_t MdsTablesBuildCount() noexcept;

    void Init(const uint8_t* key, int32_t size, const uint8_t* init_vector) override;
    void Wipe() noexcept override;
    void EncryptBlock(const uint8_t* in, uint8_t* out) override;
    void DecryptBlock(const uint8_t* in, uint8_t* out) override;

    void EncryptBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks) override;
    void DecryptBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks) override;

private:
    // N blocks side by side through the 16 rounds.
    template <std::size_t N>
    void EncryptLanes(const uint8_t* in, uint8_t* out) const noexcept;
    template <std::size_t N>
    void DecryptLanes(const uint8_t* in, uint8_t* out) const noexcept;

    // g with the key-dependent S-boxes and the MDS multiply folded into four lookups.
    uint32_t G(uint32_t x) const noexcept {
        const uint32_t* s = KeySBoxes.Data();
        const std::size_t b0 = x & 0xFF, b1 = (x >> 8) & 0xFF, b2 = (x >> 16) & 0xFF, b3 = x >> 24;
        return s[2 * b0] ^ s[2 * b1 + 1] ^ s[512 + 2 * b2] ^ s[513 + 2 * b3];
    }

    // G of lane j's word, or of that word rotated left by 8 bits. Lanes is a LaneValues.
    template <typename Lanes>
    uint32_t G(const Lanes& words, std::size_t j, bool rotated) const noexcept;

    WipedArray<uint32_t, 40> SubKeys;      // K0..K3 input, K4..K7 output whitening, K8..K39 round keys
    WipedArray<uint32_t, 1024> KeySBoxes;  // pairs (table 0, table 1)[x], then pairs (table 2, table 3)[x]
};

}  // namespace vorrel
