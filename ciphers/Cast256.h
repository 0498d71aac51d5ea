// CAST-256 (RFC 2612): 128-bit block, keys of 4 to 256 bits, 48 rounds in 12 quad-rounds.
#pragma once

#include "framework/BlockCipher.h"

namespace vorrel {

class TCF_cast256 final : public TCF_blockcipher {
public:
    explicit TCF_cast256(TComponent* owner = nullptr) : TCF_blockcipher(owner, Class) {}

    static const TCF_cipherclass Class;

    // size counts bits and size / 8 rounds down, so 132 reads 16 key bytes; the rest of the
    // 32-byte schedule input stays zero.
    void Init(const uint8_t* key, int32_t size, const uint8_t* init_vector) override;
    void Wipe() noexcept override;
    void EncryptBlock(const uint8_t* in, uint8_t* out) override;
    // in and out may be the same buffer, because the block is loaded whole before anything is
    // stored.
    void DecryptBlock(const uint8_t* in, uint8_t* out) override;

    void EncryptBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks) override;
    void DecryptBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks) override;

private:
    // Decrypt picks the key order at compile time: quad-round q uses the keys at 4q, or at 4(11 -
    // q) when decrypting, so q = 0 starts at 44.
    template <bool Decrypt>
    void Run(const uint8_t* in, uint8_t* out, std::size_t blocks) const noexcept;

    WipedArray<uint32_t, 48> RotationKeys;  // Kr of quad-round i at 4i..4i+3, each 0..31
    WipedArray<uint32_t, 48> MaskingKeys;   // Km, laid out the same way
};

}  // namespace vorrel
