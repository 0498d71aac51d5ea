// MISTY1 (RFC 2994): 64-bit block, keys up to 128 bits, 8 rounds with FL layers.
#pragma once

#include "framework/BlockCipher.h"

namespace vorrel {

// Encrypts and decrypts 64-bit blocks with a 16-word key schedule that Init fills and Wipe clears.
// The single-block and multi-block calls share the same lane templates, so both give the same
// result for a block. The lane templates only read the schedule, and each public block call checks
// for initialization before it enters them, so Init has to come first.
class TCF_misty1 final : public TCF_blockcipher {
public:
    explicit TCF_misty1(TComponent* owner = nullptr) : TCF_blockcipher(owner, GetBlockSize()) {}

    static constexpr int32_t GetId() noexcept { return 11; }
    static std::string GetAlgorithm() { return "Misty1"; }
    static constexpr int32_t GetMaxKeySize() noexcept { return 128; }
    static constexpr int32_t GetBlockSize() noexcept { return 64; }
    static bool SelfTest();

    int32_t Id() const noexcept override { return GetId(); }
    std::string Algorithm() const override { return GetAlgorithm(); }
    int32_t MaxKeySize() const noexcept override { return GetMaxKeySize(); }
    int32_t BlockSize() const noexcept override { return GetBlockSize(); }

    void Init(const uint8_t* key, int32_t size, const uint8_t* init_vector) override;
    void Wipe() noexcept override;
    void EncryptBlock(const uint8_t* in, uint8_t* out) override;
    void DecryptBlock(const uint8_t* in, uint8_t* out) override;

    void EncryptBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks) override;
    void DecryptBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks) override;

private:
    // Handles N blocks of 8 bytes each. It makes no initialization check of its own, so callers
    // must do that first.
    template <std::size_t N>
    void EncryptLanes(const uint8_t* in, uint8_t* out) const noexcept;
    template <std::size_t N>
    void DecryptLanes(const uint8_t* in, uint8_t* out) const noexcept;

    // RFC 2994's K1..K8 then K'1..K'8, one 16-bit value per word.
    WipedArray<uint32_t, 16> ExpandedKey;
};

}  // namespace vorrel
