// Blowfish (Schneier, 1993): 64-bit block, keys of 8 to 448 bits.
#pragma once

#include "framework/BlockCipher.h"

namespace vorrel {

class TCF_blowfish final : public TCF_blockcipher {
public:
    explicit TCF_blowfish(TComponent* owner = nullptr) : TCF_blockcipher(owner, Class) {}

    static const TCF_cipherclass Class;

    void Init(const uint8_t* key, int32_t size, const uint8_t* init_vector) override;
    void Wipe() noexcept override;
    void EncryptBlock(const uint8_t* in, uint8_t* out) override;
    void DecryptBlock(const uint8_t* in, uint8_t* out) override;
    void EncryptBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks) override;
    void DecryptBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks) override;

private:
    // N blocks side by side through the 16 rounds; decryption takes the P-array from the other end.
    template <std::size_t N, bool Decrypt>
    void Crypt(const uint8_t* in, uint8_t* out) const noexcept;

    // Each byte of x picks a word from its own 256-word box, and the sums wrap modulo 2^32. For x
    // = 0x01020304 the indices are 1, 258, 515 and 772.
    uint32_t F(uint32_t x) const noexcept {
        return ((SBoxes[x >> 24] + SBoxes[256 + ((x >> 16) & 0xFF)]) ^ SBoxes[512 + ((x >> 8) & 0xFF)]) +
               SBoxes[768 + (x & 0xFF)];
    }

    WipedArray<uint32_t, 1024> SBoxes;  // S1..S4, 256 words each
    // One word for each of the 16 rounds and two for the final whitening.
    WipedArray<uint32_t, 18> PArray;
};

}  // namespace vorrel
