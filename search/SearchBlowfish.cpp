#include "search/SearchBlowfish.h"

#include <array>
#include <cstring>
#include <memory>
#include <span>

#include "ciphers/BlowfishTables.h"
#include "format/FileFormat.h"
#include "framework/Helpers.h"
#include "framework/Lanes.h"
#include "framework/SecureMemory.h"

namespace vorrel {

namespace {

constexpr std::size_t kKeyBytes = 20;

// Byte b of x as a full-width index (a byte-typed one costs GCC a sign extension after each high-byte move).
inline std::size_t At(uint32_t x, unsigned b) noexcept { return (x >> (8 * b)) & 0xFFU; }

inline uint32_t F(const BlowfishSearchKey& key, uint32_t x) noexcept {
    return ((key.s[0][x >> 24] + key.s[1][At(x, 2)]) ^ key.s[2][At(x, 1)]) + key.s[3][At(x, 0)];
}

// Lanes blocks, block j under key(j), through the 16 rounds a round at a time; l and r become the output words.
// Inlined with the lanes' keys at fixed offsets from one base, so every lookup is a single load.
template <std::size_t Lanes, bool Decrypt, typename Keys>
inline void Crypt(Keys key, uint32_t* l, uint32_t* r) noexcept {
    auto p = [key](std::size_t j, std::size_t i) { return key(j).p[Decrypt ? 17 - i : i]; };
    VORREL_UNROLL
    for (std::size_t j = 0; j < Lanes; ++j) l[j] ^= p(j, 0);
    VORREL_UNROLL
    for (std::size_t i = 1; i < 17; i += 2) {
        // The round key first: the xor waiting on the lookups is the last one.
        VORREL_UNROLL
        for (std::size_t j = 0; j < Lanes; ++j) r[j] = (r[j] ^ p(j, i)) ^ F(key(j), l[j]);
        VORREL_UNROLL
        for (std::size_t j = 0; j < Lanes; ++j) l[j] = (l[j] ^ p(j, i + 1)) ^ F(key(j), r[j]);
    }
    VORREL_UNROLL
    for (std::size_t j = 0; j < Lanes; ++j) {
        const uint32_t out_left = r[j] ^ p(j, 17);
        r[j] = l[j];
        l[j] = out_left;
    }
}

template <std::size_t Lanes>
void SetKeys(const uint8_t* const* digests, BlowfishSearchKey* keys) noexcept {
    for (std::size_t j = 0; j < Lanes; ++j) {
        BlowfishSearchKey& key = keys[j];
        std::memcpy(key.s, detail::InitialSBoxes.data(), sizeof(key.s));
        std::size_t at = 0;
        for (std::size_t i = 0; i < 18; ++i) {
            uint32_t word = 0;
            for (std::size_t k = 0; k < 4; ++k) {
                word = (word << 8) | digests[j][at];
                at = (at + 1) % kKeyBytes;
            }
            key.p[i] = detail::InitialPArray[i] ^ word;
        }
    }
    auto lane = [keys](std::size_t j) -> const BlowfishSearchKey& { return keys[j]; };
    uint32_t l[Lanes] = {}, r[Lanes] = {};
    for (std::size_t i = 0; i < 18; i += 2) {
        Crypt<Lanes, false>(lane, l, r);
        for (std::size_t j = 0; j < Lanes; ++j) {
            keys[j].p[i] = l[j];
            keys[j].p[i + 1] = r[j];
        }
    }
    for (std::size_t box = 0; box < 4; ++box) {
        for (std::size_t i = 0; i < 256; i += 2) {
            Crypt<Lanes, false>(lane, l, r);
            for (std::size_t j = 0; j < Lanes; ++j) {
                keys[j].s[box][i] = l[j];
                keys[j].s[box][i + 1] = r[j];
            }
        }
    }
    // The vector rule: the chaining value is the encryption of the zero block.
    for (std::size_t j = 0; j < Lanes; ++j) l[j] = r[j] = 0;
    Crypt<Lanes, false>(lane, l, r);
    for (std::size_t j = 0; j < Lanes; ++j) {
        keys[j].iv[0] = l[j];
        keys[j].iv[1] = r[j];
    }
    SecureWipe(l, sizeof(l));
    SecureWipe(r, sizeof(r));
}

}  // namespace

BlowfishSearchKey::~BlowfishSearchKey() {
    SecureWipe(p, sizeof(p));
    SecureWipe(s, sizeof(s));
    SecureWipe(iv, sizeof(iv));
}

void BlowfishSearchSetKeys(const uint8_t* const* digests, std::size_t count, BlowfishSearchKey* keys) noexcept {
    if (count >= kBlowfishSearchLanes) return SetKeys<kBlowfishSearchLanes>(digests, keys);
    for (std::size_t i = 0; i < count; ++i) SetKeys<1>(digests + i, keys + i);
}

namespace {

// The verifier's plaintexts under Lanes keys (16 bytes a key from plains), both blocks of every key side by side (one
// key's two blocks alone wait on their own latency). Block CFB: P_i = C_i ^ E(C_i-1); CBC: P_i = D(C_i) ^ C_i-1; C_-1
// is the chaining value.
template <std::size_t Lanes>
void Plains(const BlowfishSearchKey* keys, const uint8_t* verifier, uint8_t mode, uint8_t* plains) noexcept {
    const uint32_t c[4] = {LoadBE32(verifier), LoadBE32(verifier + 4), LoadBE32(verifier + 8), LoadBE32(verifier + 12)};
    auto half = [keys](std::size_t j) -> const BlowfishSearchKey& { return keys[j / 2]; };
    uint32_t l[2 * Lanes], r[2 * Lanes];
    for (std::size_t j = 0; j < Lanes; ++j) {
        l[2 * j] = mode == 0 ? c[0] : keys[j].iv[0];
        r[2 * j] = mode == 0 ? c[1] : keys[j].iv[1];
        l[2 * j + 1] = mode == 0 ? c[2] : c[0];
        r[2 * j + 1] = mode == 0 ? c[3] : c[1];
    }
    if (mode == 0) {
        Crypt<2 * Lanes, true>(half, l, r);
    } else {
        Crypt<2 * Lanes, false>(half, l, r);
    }
    for (std::size_t j = 0; j < Lanes; ++j) {
        uint32_t mask[4] = {mode == 0 ? keys[j].iv[0] : c[0], mode == 0 ? keys[j].iv[1] : c[1], mode == 0 ? c[0] : c[2],
                            mode == 0 ? c[1] : c[3]};
        uint8_t* plain = plains + 16 * j;
        StoreBE32(plain, l[2 * j] ^ mask[0]);
        StoreBE32(plain + 4, r[2 * j] ^ mask[1]);
        StoreBE32(plain + 8, l[2 * j + 1] ^ mask[2]);
        StoreBE32(plain + 12, r[2 * j + 1] ^ mask[3]);
        SecureWipe(mask, sizeof(mask));  // CBC: the chaining value
    }
    SecureWipe(l, sizeof(l));
    SecureWipe(r, sizeof(r));
}

}  // namespace

void BlowfishSearchVerifier(const BlowfishSearchKey& key, const uint8_t* verifier, uint8_t mode,
                            uint8_t* plain) noexcept {
    Plains<1>(&key, verifier, mode, plain);
}

namespace {

class BlowfishKernel final : public SearchKernel {
public:
    [[nodiscard]] std::size_t Lanes() const noexcept override { return kBlowfishSearchLanes; }

    void Key(const SearchGroup& group, std::size_t first, std::size_t count,
             std::span<const uint8_t> /*modes*/) override {
        const uint8_t* digests[kBlowfishSearchLanes];
        for (std::size_t i = 0; i < count; ++i) digests[i] = group.digests[first + i];
        BlowfishSearchSetKeys(digests, count, keys_.data());
        count_ = count;
    }

    void Test(const uint8_t* verifier, std::span<const uint8_t> modes, SearchLaneMask* opens) override {
        uint8_t plains[kBlowfishSearchLanes * 16];
        for (std::size_t m = 0; m < modes.size(); ++m) {
            if (count_ == kBlowfishSearchLanes) {
                Plains<kBlowfishSearchLanes>(keys_.data(), verifier, modes[m], plains);
            } else {
                for (std::size_t lane = 0; lane < count_; ++lane)
                    Plains<1>(&keys_[lane], verifier, modes[m], plains + 16 * lane);
            }
            uint64_t lanes = 0;
            for (std::size_t lane = 0; lane < count_; ++lane)
                if (VerifierHalvesAgree(plains + 16 * lane)) lanes |= uint64_t{1} << lane;
            opens[m].words[0] = lanes;
        }
        SecureWipe(plains, sizeof(plains));
    }

    void Wipe() noexcept override { SecureWipe(keys_.data(), sizeof(keys_)); }

private:
    std::array<BlowfishSearchKey, kBlowfishSearchLanes> keys_;
    std::size_t count_ = 0;
};

}  // namespace

std::unique_ptr<SearchKernel> MakeBlowfishSearchKernel() { return std::make_unique<BlowfishKernel>(); }

}  // namespace vorrel
