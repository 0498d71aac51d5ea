// DES (FIPS 46-3) and Triple DES in EDE form with three keys (ANSI X9.52, NIST SP 800-67): 64-bit block.
#pragma once

#include <array>

#include "framework/BlockCipher.h"

namespace vorrel {

/// The shared DES core: the key schedule and one block under a given schedule. Never registered.
class TCF_customdes : public TCF_blockcipher {
protected:
    /// Two words per round, round 1 first; together they hold the round's 48 subkey bits.
    using Schedule = WipedArray<uint32_t, 32>;

    TCF_customdes(TComponent* owner, const TCF_cipherclass& class_ref) : TCF_blockcipher(owner, class_ref) {}

    /// The FIPS 46-3 key schedule of 8 key bytes; the parity bits are ignored.
    static void BuildKeySchedule(const uint8_t* key, Schedule& schedule) noexcept;
    /// One DES stage per schedule on `blocks` blocks, decrypting where decrypt[s] is set; in and out may be
    /// the same buffer. Several stages (EDE) share one IP and one FP, which cancel between stages.
    template <std::size_t S>
    static void RunStages(const uint8_t* in, uint8_t* out, std::size_t blocks,
                          const std::array<const Schedule*, S>& schedules, const std::array<bool, S>& decrypt) noexcept;
};

class TCF_des final : public TCF_customdes {
public:
    explicit TCF_des(TComponent* owner = nullptr) : TCF_customdes(owner, Class) {}

    static const TCF_cipherclass Class;

    void Init(const uint8_t* key, int32_t size, const uint8_t* init_vector) override;
    void Wipe() noexcept override;
    void EncryptBlock(const uint8_t* in, uint8_t* out) override;
    void DecryptBlock(const uint8_t* in, uint8_t* out) override;
    void EncryptBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks) override;
    void DecryptBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks) override;

private:
    Schedule KeySchedule;
};

class TCF_3des final : public TCF_customdes {
public:
    explicit TCF_3des(TComponent* owner = nullptr) : TCF_customdes(owner, Class) {}

    static const TCF_cipherclass Class;

    void Init(const uint8_t* key, int32_t size, const uint8_t* init_vector) override;
    void Wipe() noexcept override;
    void EncryptBlock(const uint8_t* in, uint8_t* out) override;
    void DecryptBlock(const uint8_t* in, uint8_t* out) override;
    void EncryptBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks) override;
    void DecryptBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks) override;

private:
    Schedule KeySchedule1;
    Schedule KeySchedule2;
    Schedule KeySchedule3;
};

}  // namespace vorrel
