// RC6-32/20/b (Rivest, Robshaw, Sidney, Yin, 1998): 128-bit block, 20 rounds, keys of 8 to 2048 bits.
#pragma once

#include "framework/BlockCipher.h"

namespace vorrel {

class TCF_rc6 final : public TCF_blockcipher {
public:
    explicit TCF_rc6(TComponent* owner = nullptr) : TCF_blockcipher(owner, Class) {}

    static const TCF_cipherclass Class;

    void Init(const uint8_t* key, int32_t size, const uint8_t* init_vector) override;
    void Wipe() noexcept override;
    void EncryptBlock(const uint8_t* in, uint8_t* out) override;
    void DecryptBlock(const uint8_t* in, uint8_t* out) override;

private:
    WipedArray<uint32_t, 44> KeyTable;  // S[0..43]: two words per round and four more
};

}  // namespace vorrel
