// RC5-32/12/b (Rivest, 1994): 64-bit block, 12 rounds, keys of 8 to 2048 bits.
#pragma once

#include "framework/BlockCipher.h"

namespace vorrel {

class TCF_rc5 final : public TCF_blockcipher {
public:
    explicit TCF_rc5(TComponent* owner = nullptr) : TCF_blockcipher(owner, Class) {}

    static const TCF_cipherclass Class;

    void Init(const uint8_t* key, int32_t size, const uint8_t* init_vector) override;
    void Wipe() noexcept override;
    void EncryptBlock(const uint8_t* in, uint8_t* out) override;
    void DecryptBlock(const uint8_t* in, uint8_t* out) override;

    void EncryptBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks) override;
    void DecryptBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks) override;

private:
    // N is the number of 8-byte blocks worked on together; the result for each block does not
    // depend on N.
    template <std::size_t N>
    void EncryptLanes(const uint8_t* in, uint8_t* out) const noexcept;
    // Inverts EncryptLanes under the same KeyTable.
    template <std::size_t N>
    void DecryptLanes(const uint8_t* in, uint8_t* out) const noexcept;

    WipedArray<uint32_t, 26> KeyTable;  // S[0..25]: two words per round and two more
};

}  // namespace vorrel
