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

// The portable rounds, and where the compiler can target BMI a copy of them the run-time check chooses.
namespace portable {
#define VORREL_BLOWFISH_TARGET
#include "search/SearchBlowfishRounds.inc"
#undef VORREL_BLOWFISH_TARGET
}  // namespace portable

#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#define VORREL_BLOWFISH_HAS_BMI 1
namespace bmi {
#define VORREL_BLOWFISH_BMI 1
#define VORREL_BLOWFISH_TARGET __attribute__((target("bmi,bmi2")))
#include "search/SearchBlowfishRounds.inc"
#undef VORREL_BLOWFISH_TARGET
#undef VORREL_BLOWFISH_BMI
}  // namespace bmi
#endif

using portable::Crypt;

}  // namespace

BlowfishSearchKey::~BlowfishSearchKey() {
    SecureWipe(p, sizeof(p));
    SecureWipe(s, sizeof(s));
    SecureWipe(iv, sizeof(iv));
}

void BlowfishSearchSetKeysPortable(const uint8_t* const* digests, std::size_t count, BlowfishSearchKey* keys) noexcept {
    if (count >= kBlowfishSearchLanes) return portable::SetKeys<kBlowfishSearchLanes>(digests, keys);
    for (std::size_t i = 0; i < count; ++i) portable::SetKeys<1>(digests + i, keys + i);
}

void BlowfishSearchSetKeys(const uint8_t* const* digests, std::size_t count, BlowfishSearchKey* keys) noexcept {
#if defined(VORREL_BLOWFISH_HAS_BMI)
    static const bool has_bmi = __builtin_cpu_supports("bmi") != 0 && __builtin_cpu_supports("bmi2") != 0;
    if (has_bmi) {
        if (count >= kBlowfishSearchLanes) return bmi::SetKeys<kBlowfishSearchLanes>(digests, keys);
        for (std::size_t i = 0; i < count; ++i) bmi::SetKeys<1>(digests + i, keys + i);
        return;
    }
#endif
    BlowfishSearchSetKeysPortable(digests, count, keys);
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
