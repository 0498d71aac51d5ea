// Rijndael with a 128-bit block (AES, FIPS-197): keys of up to 256 bits, zero-padded to 128, 192 or 256.
#pragma once

#include <array>

#include "framework/BlockCipher.h"

namespace vorrel {

/// How the blocks are computed: the portable tables, or the CPU's AES instructions on 128-, 256- or 512-bit
/// registers. Results are identical.
enum class RijndaelPath : uint8_t { kTable, kAesNi, kVaes, kVaes512 };

class TCF_rijndael final : public TCF_blockcipher {
public:
    explicit TCF_rijndael(TComponent* owner = nullptr) : TCF_blockcipher(owner, Class), path_(FastestPath()) {}

    static const TCF_cipherclass Class;

    void Init(const uint8_t* key, int32_t size, const uint8_t* init_vector) override;
    void Wipe() noexcept override;
    void EncryptBlock(const uint8_t* in, uint8_t* out) override;
    void DecryptBlock(const uint8_t* in, uint8_t* out) override;
    void EncryptBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks) override;
    void DecryptBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks) override;

    /// Whether this CPU (and OS) can run the path; the table path always can.
    [[nodiscard]] static bool PathSupported(RijndaelPath path) noexcept;
    /// The best supported path: what every new instance uses.
    [[nodiscard]] static RijndaelPath FastestPath() noexcept;
    [[nodiscard]] RijndaelPath Path() const noexcept { return path_; }
    /// For tests only: compute this instance's blocks on the given path. False, and no change, when the
    /// CPU lacks it.
    bool UsePathForTesting(RijndaelPath path) noexcept;

    /// Nr: 10, 12 or 14 once keyed, 0 when wiped.
    [[nodiscard]] int32_t Rounds() const noexcept { return rounds_; }

private:
    void DecryptCBCBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks, uint8_t* chain) override;
    void DecryptCFBBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks, uint8_t* chain) override;

    using RoundKeyRow = std::array<uint32_t, 8>;  // round key r in words 0..3; words 4..7 stay zero

    void ExpandKey(const uint8_t* key, std::size_t key_bytes) noexcept;

    int32_t rounds_ = 0;
    RijndaelPath path_;
    WipedArray<RoundKeyRow, 15> RoundKeys;         // rows 0..Nr
    WipedArray<RoundKeyRow, 15> InverseRoundKeys;  // equivalent inverse cipher, same row order
    // The same keys as bytes in the order the AES instructions take them, each twice (one per VAES lane).
    WipedArray<uint8_t, std::size_t{15} * 32> HardwareKeys;
    WipedArray<uint8_t, std::size_t{15} * 32> HardwareInverseKeys;
};

}  // namespace vorrel
