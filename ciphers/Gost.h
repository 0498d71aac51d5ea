// GOST 28147-89 in simple-substitution mode: 64-bit block, keys up to 256 bits, 32 rounds.
#pragma once

#include "framework/BlockCipher.h"

namespace vorrel {

class TCF_gost final : public TCF_blockcipher {
public:
    explicit TCF_gost(TComponent* owner = nullptr) : TCF_blockcipher(owner, Class) {}

    static const TCF_cipherclass Class;

    void Init(const uint8_t* key, int32_t size, const uint8_t* init_vector) override;
    void Wipe() noexcept override;
    void EncryptBlock(const uint8_t* in, uint8_t* out) override;
    void DecryptBlock(const uint8_t* in, uint8_t* out) override;
    void EncryptBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks) override;
    void DecryptBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks) override;

private:
    WipedArray<uint32_t, 8> KeyWords;  // K0..K7, little-endian words of the zero-padded key
};

}  // namespace vorrel
