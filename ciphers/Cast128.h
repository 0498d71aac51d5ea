// CAST-128 (RFC 2144): 64-bit block, keys of 4 to 128 bits, 12 or 16 rounds.
#pragma once

#include "framework/BlockCipher.h"

namespace vorrel {

class TCF_cast128 final : public TCF_blockcipher {
public:
    explicit TCF_cast128(TComponent* owner = nullptr) : TCF_blockcipher(owner, Class) {}

    static const TCF_cipherclass Class;

    void Init(const uint8_t* key, int32_t size, const uint8_t* init_vector) override;
    void Wipe() noexcept override;
    void EncryptBlock(const uint8_t* in, uint8_t* out) override;
    void DecryptBlock(const uint8_t* in, uint8_t* out) override;
    void EncryptBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks) override;
    void DecryptBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks) override;

private:
    // N blocks side by side through R rounds (12 or 16).
    template <std::size_t N, bool Decrypt, std::size_t R>
    void Crypt(const uint8_t* in, uint8_t* out) const noexcept;
    // Turns the runtime value Rounds into the constant R: above 12 it calls Crypt with 16 rounds,
    // otherwise with 12, so the round loop has a fixed length.
    template <bool Decrypt>
    void Run(const uint8_t* in, uint8_t* out, std::size_t blocks) const noexcept;

    WipedArray<uint32_t, 32> SubKeys;  // Km1..Km16, then Kr1..Kr16 reduced to 5 bits
    int32_t Rounds = 0;                // 12 or 16 while keyed
};

}  // namespace vorrel
