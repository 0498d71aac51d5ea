// RC4 (the Arcfour draft's description): the one stream cipher, on the cipher base.
#pragma once

#include "framework/Cipher.h"

namespace vorrel {

class TCF_rc4 final : public TCF_cipher {
public:
    explicit TCF_rc4(TComponent* owner = nullptr) : TCF_cipher(owner, Class) {}

    static const TCF_cipherclass Class;

    /// The InitVector argument is accepted and ignored.
    void Init(const uint8_t* key, int32_t size, const uint8_t* init_vector) override;
    void Wipe() noexcept override;
    /// Back to the freshly keyed permutation; does not test Initialized.
    void Reset() override;
    void Encrypt(const uint8_t* indata, uint8_t* outdata, int32_t size) override;
    void Decrypt(const uint8_t* indata, uint8_t* outdata, int32_t size) override;

    /// Replaces entry 0 of the live permutation; the command stores its mode value there after keying.
    /// The saved initial state keeps the keyed value, so Reset undoes it.
    void SetFirstStateEntry(uint8_t value) noexcept { State[0] = value; }

private:
    WipedArray<uint8_t, 256> State;
    WipedArray<uint8_t, 256> InitialState;
};

}  // namespace vorrel
