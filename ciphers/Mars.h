// MARS (IBM, 1998): 128-bit block, keys of 32 to 1248 bits, with the first-round key expansion.
#pragma once

#include "framework/BlockCipher.h"

namespace vorrel {

class TCF_mars final : public TCF_blockcipher {
public:
    explicit TCF_mars(TComponent* owner = nullptr) : TCF_blockcipher(owner, GetBlockSize()) {}

    static constexpr int32_t GetId() noexcept { return 13; }
    static std::string GetAlgorithm() { return "Mars"; }
    static constexpr int32_t GetMaxKeySize() noexcept { return 1248; }
    static constexpr int32_t GetBlockSize() noexcept { return 128; }
    static bool SelfTest();

    int32_t Id() const noexcept override { return GetId(); }
    std::string Algorithm() const override { return GetAlgorithm(); }
    int32_t MaxKeySize() const noexcept override { return GetMaxKeySize(); }
    int32_t BlockSize() const noexcept override { return GetBlockSize(); }

    void Init(const uint8_t* key, int32_t size, const uint8_t* init_vector) override;
    void Wipe() noexcept override;
    void EncryptBlock(const uint8_t* in, uint8_t* out) override;
    void DecryptBlock(const uint8_t* in, uint8_t* out) override;

private:
    // K0..K3 added first, K4..K35 the core's pairs (odd ones multiply), K36..K39 subtracted last.
    WipedArray<uint32_t, 40> SubKeys;
};

}  // namespace vorrel
