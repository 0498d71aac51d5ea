// RC2 (RFC 2268): 64-bit block, keys of 8 to 1024 bits, effective key length always 1024 bits.
#pragma once

#include "framework/BlockCipher.h"

namespace vorrel {

// Declares a 64-bit block cipher whose Init expands the key into one table that both directions
// read. Init must succeed before a block method is called, and Wipe clears the table again. Single
// and bulk calls share the lane templates.
class TCF_rc2 final : public TCF_blockcipher {
public:
    explicit TCF_rc2(TComponent* owner = nullptr) : TCF_blockcipher(owner, Class) {}

    static const TCF_cipherclass Class;

    void Init(const uint8_t* key, int32_t size, const uint8_t* init_vector) override;
    void Wipe() noexcept override;
    void EncryptBlock(const uint8_t* in, uint8_t* out) override;
    void DecryptBlock(const uint8_t* in, uint8_t* out) override;

    void EncryptBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks) override;
    void DecryptBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks) override;

private:
    template <std::size_t N>
    void EncryptLanes(const uint8_t* in, uint8_t* out) const noexcept;
    template <std::size_t N>
    void DecryptLanes(const uint8_t* in, uint8_t* out) const noexcept;

    // The mash steps index this with six bits, so it must keep 64 entries.
    WipedArray<uint16_t, 64> KeyWords;  // K[0..63]
};

}  // namespace vorrel
