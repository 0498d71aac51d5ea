#include "search/SearchBlowfish.h"

#include <algorithm>
#include <array>
#include <memory>
#include <span>

#include "ciphers/BlowfishTables.h"
#include "format/FileFormat.h"
#include "framework/Helpers.h"
#include "framework/SecureMemory.h"

namespace vorrel {

namespace {

constexpr std::size_t kKeyBytes = 20;

inline uint32_t F(const uint32_t* s, uint32_t x) noexcept {
    return ((s[x >> 24] + s[256 + ((x >> 16) & 0xFF)]) ^ s[512 + ((x >> 8) & 0xFF)]) + s[768 + (x & 0xFF)];
}

// Lanes blocks, one per key, through the 16 rounds a round at a time; l and r become the output words.
template <std::size_t Lanes, bool Decrypt>
inline void Crypt(const BlowfishSearchKey* const* keys, uint32_t* l, uint32_t* r) noexcept {
    auto p = [](const BlowfishSearchKey* key, std::size_t i) { return key->p[Decrypt ? 17 - i : i]; };
    for (std::size_t j = 0; j < Lanes; ++j) l[j] ^= p(keys[j], 0);
    for (std::size_t i = 1; i < 17; i += 2) {
        for (std::size_t j = 0; j < Lanes; ++j) r[j] ^= F(keys[j]->s, l[j]) ^ p(keys[j], i);
        for (std::size_t j = 0; j < Lanes; ++j) l[j] ^= F(keys[j]->s, r[j]) ^ p(keys[j], i + 1);
    }
    for (std::size_t j = 0; j < Lanes; ++j) {
        const uint32_t out_left = r[j] ^ p(keys[j], 17);
        r[j] = l[j];
        l[j] = out_left;
    }
}

template <std::size_t Lanes>
void SetKeys(const uint8_t* const* digests, BlowfishSearchKey* const* keys) noexcept {
    for (std::size_t j = 0; j < Lanes; ++j) {
        BlowfishSearchKey& key = *keys[j];
        std::copy(detail::InitialSBoxes.begin(), detail::InitialSBoxes.end(), key.s);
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
    uint32_t l[Lanes] = {}, r[Lanes] = {};
    for (std::size_t i = 0; i < 18; i += 2) {
        Crypt<Lanes, false>(keys, l, r);
        for (std::size_t j = 0; j < Lanes; ++j) {
            keys[j]->p[i] = l[j];
            keys[j]->p[i + 1] = r[j];
        }
    }
    for (std::size_t i = 0; i < 1024; i += 2) {
        Crypt<Lanes, false>(keys, l, r);
        for (std::size_t j = 0; j < Lanes; ++j) {
            keys[j]->s[i] = l[j];
            keys[j]->s[i + 1] = r[j];
        }
    }
    // The vector rule: the chaining value is the encryption of the zero block.
    for (std::size_t j = 0; j < Lanes; ++j) l[j] = r[j] = 0;
    Crypt<Lanes, false>(keys, l, r);
    for (std::size_t j = 0; j < Lanes; ++j) {
        keys[j]->iv[0] = l[j];
        keys[j]->iv[1] = r[j];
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
    BlowfishSearchKey* lanes[kBlowfishSearchLanes];
    for (std::size_t i = 0; i < count && i < kBlowfishSearchLanes; ++i) lanes[i] = keys + i;
    if (count >= kBlowfishSearchLanes) return SetKeys<kBlowfishSearchLanes>(digests, lanes);
    for (std::size_t i = 0; i < count; ++i) SetKeys<1>(digests + i, lanes + i);
}

// Block CFB: P_i = C_i ^ E(C_i-1); CBC: P_i = D(C_i) ^ C_i-1; C_-1 is the chaining value.
void BlowfishSearchVerifier(const BlowfishSearchKey& key, const uint8_t* verifier, uint8_t mode,
                            uint8_t* plain) noexcept {
    const uint32_t c[4] = {LoadBE32(verifier), LoadBE32(verifier + 4), LoadBE32(verifier + 8), LoadBE32(verifier + 12)};
    const BlowfishSearchKey* const lanes[2] = {&key, &key};
    uint32_t l[2], r[2];
    uint32_t mask[4];
    if (mode == 0) {
        l[0] = c[0], r[0] = c[1], l[1] = c[2], r[1] = c[3];
        Crypt<2, true>(lanes, l, r);
        mask[0] = key.iv[0], mask[1] = key.iv[1], mask[2] = c[0], mask[3] = c[1];
    } else {
        l[0] = key.iv[0], r[0] = key.iv[1], l[1] = c[0], r[1] = c[1];
        Crypt<2, false>(lanes, l, r);
        mask[0] = c[0], mask[1] = c[1], mask[2] = c[2], mask[3] = c[3];
    }
    StoreBE32(plain, l[0] ^ mask[0]);
    StoreBE32(plain + 4, r[0] ^ mask[1]);
    StoreBE32(plain + 8, l[1] ^ mask[2]);
    StoreBE32(plain + 12, r[1] ^ mask[3]);
    SecureWipe(l, sizeof(l));
    SecureWipe(r, sizeof(r));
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
        uint8_t plain[16];
        for (std::size_t m = 0; m < modes.size(); ++m) {
            uint64_t lanes = 0;
            for (std::size_t lane = 0; lane < count_; ++lane) {
                BlowfishSearchVerifier(keys_[lane], verifier, modes[m], plain);
                if (VerifierHalvesAgree(plain)) lanes |= uint64_t{1} << lane;
            }
            opens[m].words[0] = lanes;
        }
        SecureWipe(plain, sizeof(plain));
    }

    void Wipe() noexcept override { SecureWipe(keys_.data(), sizeof(keys_)); }

private:
    std::array<BlowfishSearchKey, kBlowfishSearchLanes> keys_;
    std::size_t count_ = 0;
};

}  // namespace

std::unique_ptr<SearchKernel> MakeBlowfishSearchKernel() { return std::make_unique<BlowfishKernel>(); }

}  // namespace vorrel
