// SHA-1 of FIPS 180-1: the passphrase-to-key step of every encrypted file.
#pragma once

#include "framework/Hash.h"
#include "framework/SecureMemory.h"

namespace vorrel {

// Holds a running SHA-1 between calls: Init starts it, Update may be called repeatedly, and Final
// writes 20 bytes to digest and wipes the state, so Init is needed before reuse.
class TCF_sha1 final : public TCF_hash {
public:
    explicit TCF_sha1(TComponent* owner = nullptr) : TCF_hash(owner) {}
    ~TCF_sha1() override;

    static constexpr int32_t GetId() noexcept { return 2; }
    static std::string GetAlgorithm() { return "SHA1"; }
    // In bits: 160 / 8 gives the 20 bytes Final writes.
    static constexpr int32_t GetHashSize() noexcept { return 160; }
    static bool SelfTest();

    int32_t Id() const noexcept override { return GetId(); }
    std::string Algorithm() const override { return GetAlgorithm(); }
    int32_t HashSize() const noexcept override { return GetHashSize(); }

    void Init() override;
    void Final(uint8_t* digest) override;
    void Wipe() noexcept override;
    void Update(const uint8_t* buffer, int32_t size) override;

private:
    void ProcessBlock() noexcept;

    uint32_t BitCountHigh = 0;
    uint32_t BitCountLow = 0;
    // Bytes waiting in PendingBlock, 0 to 63 between calls; a full block is processed at once.
    int32_t PendingCount = 0;
    WipedArray<uint32_t, 5> StateWords;
    WipedArray<uint8_t, 64> PendingBlock;
};

}  // namespace vorrel
