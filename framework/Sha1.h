// SHA-1 of FIPS 180-1: the passphrase-to-key step of every encrypted file.
#pragma once

#include <cstddef>

#include "framework/Hash.h"
#include "framework/SecureMemory.h"

namespace vorrel {

/// The compression function's implementations: portable C++ everywhere, and the x86 SHA instructions
/// where the CPU has them (chosen at run time).
enum class Sha1Path : uint8_t { kPortable, kShaNi };

[[nodiscard]] bool Sha1PathSupported(Sha1Path path) noexcept;
/// kShaNi where supported, else kPortable.
[[nodiscard]] Sha1Path Sha1FastestPath() noexcept;

/// Folds `blocks` consecutive 64-byte message blocks into the five state words (A..E, host order), on the
/// fastest path. No padding and no length: the caller builds the final block. State starts from kSha1Initial.
void Sha1Compress(uint32_t state[5], const uint8_t* data, std::size_t blocks = 1) noexcept;
/// The same on the given path; a path the CPU lacks runs the portable one.
void Sha1Compress(Sha1Path path, uint32_t state[5], const uint8_t* data, std::size_t blocks = 1) noexcept;

inline constexpr uint32_t kSha1Initial[5] = {0x67452301U, 0xEFCDAB89U, 0x98BADCFEU, 0x10325476U, 0xC3D2E1F0U};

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

    [[nodiscard]] Sha1Path Path() const noexcept { return path_; }
    /// Switches this instance to `path`; false (and no change) when the CPU lacks it. For tests and benchmarks.
    bool UsePathForTesting(Sha1Path path) noexcept;

private:
    void ProcessBlock() noexcept;

    Sha1Path path_ = Sha1FastestPath();

    uint32_t BitCountHigh = 0;
    uint32_t BitCountLow = 0;
    // Bytes waiting in PendingBlock, 0 to 63 between calls; a full block is processed at once.
    int32_t PendingCount = 0;
    WipedArray<uint32_t, 5> StateWords;
    WipedArray<uint8_t, 64> PendingBlock;
};

}  // namespace vorrel
