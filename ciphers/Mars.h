// MARS (IBM, 1998): 128-bit block, keys of 32 to 1248 bits, with the first-round key expansion.
#pragma once

#include "framework/BlockCipher.h"

namespace vorrel {

class TCF_mars final : public TCF_blockcipher {
public:
    explicit TCF_mars(TComponent* owner = nullptr) : TCF_blockcipher(owner, Class) {}

    static const TCF_cipherclass Class;

    void Init(const uint8_t* key, int32_t size, const uint8_t* init_vector) override;
    void Wipe() noexcept override;
    void EncryptBlock(const uint8_t* in, uint8_t* out) override;
    void DecryptBlock(const uint8_t* in, uint8_t* out) override;
    void EncryptBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks) override;
    void DecryptBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks) override;

private:
    // K0..K3 added first, K4..K35 the core's pairs (odd ones multiply), K36..K39 subtracted last.
    WipedArray<uint32_t, 40> SubKeys;
};

}  // namespace vorrel
