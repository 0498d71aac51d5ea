// The ICE family (Kwan, 1997): 64-bit block, Feistel rounds with a key-dependent bit swap before the
// S-boxes, in three strengths on one core: Thin-ICE (8 rounds), ICE (16) and ICE-2 (32).
#pragma once

#include "framework/BlockCipher.h"

namespace vorrel {

/// The shared core: round function, key schedule and block functions. Never registered.
class TCF_customice : public TCF_blockcipher {
public:
    void Wipe() noexcept override;
    void EncryptBlock(const uint8_t* in, uint8_t* out) override;
    void DecryptBlock(const uint8_t* in, uint8_t* out) override;
    void EncryptBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks) override;
    void DecryptBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks) override;

    /// How often the process-wide S-boxes were computed: 1 once any instance has been constructed.
    [[nodiscard]] static int32_t SBoxBuildCount() noexcept;

protected:
    /// Builds the process-wide S-boxes on the first construction in the process (thread-safe).
    TCF_customice(TComponent* owner, const TCF_cipherclass& class_ref);
    /// Level 0 is Thin-ICE, 1 ICE, 2 ICE-2; runs after the base Init.
    void InitIce(const uint8_t* key, int32_t size, int32_t level, const uint8_t* init_vector);

private:
    int32_t Rounds = 0;
    WipedArray<uint32_t, 96> SubKeys;  // 32 subkeys of three 20-bit words; the first Rounds are used
};

class TCF_ice final : public TCF_customice {
public:
    explicit TCF_ice(TComponent* owner = nullptr) : TCF_customice(owner, Class) {}

    static const TCF_cipherclass Class;

    void Init(const uint8_t* key, int32_t size, const uint8_t* init_vector) override;
};

class TCF_thinice final : public TCF_customice {
public:
    explicit TCF_thinice(TComponent* owner = nullptr) : TCF_customice(owner, Class) {}

    static const TCF_cipherclass Class;

    void Init(const uint8_t* key, int32_t size, const uint8_t* init_vector) override;
};

class TCF_ice2 final : public TCF_customice {
public:
    explicit TCF_ice2(TComponent* owner = nullptr) : TCF_customice(owner, Class) {}

    static const TCF_cipherclass Class;

    void Init(const uint8_t* key, int32_t size, const uint8_t* init_vector) override;
};

}  // namespace vorrel
