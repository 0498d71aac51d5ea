#include "search/SearchGost.h"

#include <span>

#include "ciphers/GostTables.h"
#include "framework/BlockCipher.h"
#include "framework/Helpers.h"
#include "framework/Lanes.h"
#include "framework/SecureMemory.h"

namespace vorrel {

namespace {

constexpr std::size_t kSide = 8;  // candidates whose rounds interleave: their halves fit the registers
constexpr std::size_t kKeyWords = 8;

// Substitution by k1..k8 and the 11-bit rotation, as four byte lookups (the class's own tables).
inline uint32_t F(uint32_t x) noexcept {
    const auto& t = detail::GostSBoxTables;
    return t[3][Byte3(x)] ^ t[2][Byte2(x)] ^ t[1][Byte1(x)] ^ t[0][Byte0(x)];
}

template <bool Up>
inline void EightRounds(uint32_t* n1, uint32_t* n2, const uint32_t (*k)[kKeyWords]) noexcept {
    VORREL_UNROLL
    for (std::size_t i = 0; i < 8; i += 2) {
        for (std::size_t j = 0; j < kSide; ++j) n2[j] ^= F(n1[j] + k[j][Up ? i : 7 - i]);
        for (std::size_t j = 0; j < kSide; ++j) n1[j] ^= F(n2[j] + k[j][Up ? i + 1 : 6 - i]);
    }
}

// Block j (its little-endian words w0[j], w1[j]) through 32 rounds under key k[j], in place: encryption K0..K7
// three times then K7..K0; decryption K0..K7 once then K7..K0 three times. The class's Crypt, per-lane keys.
template <bool Decrypt>
void Crypt(const uint32_t (*k)[kKeyWords], uint32_t* w0, uint32_t* w1) noexcept {
    uint32_t n1[kSide], n2[kSide];
    for (std::size_t j = 0; j < kSide; ++j) n1[j] = w0[j], n2[j] = w1[j];
    EightRounds<true>(n1, n2, k);
    EightRounds<!Decrypt>(n1, n2, k);
    EightRounds<!Decrypt>(n1, n2, k);
    EightRounds<false>(n1, n2, k);
    for (std::size_t j = 0; j < kSide; ++j) w0[j] = n2[j], w1[j] = n1[j];
    SecureWipe(n1, sizeof(n1));
    SecureWipe(n2, sizeof(n2));
}

class GostKernel final : public SearchKernel {
public:
    GostKernel() = default;
    ~GostKernel() override { Wipe(); }
    GostKernel(const GostKernel&) = delete;
    GostKernel& operator=(const GostKernel&) = delete;

    [[nodiscard]] std::size_t Lanes() const noexcept override { return kGostSearchLanes; }
    [[nodiscard]] bool TakesDigests() const noexcept override { return false; }

    void Key(const SearchGroup& group, std::size_t first, std::size_t count, std::span<const uint8_t> modes) override {
        // Init zero-pads the 20 digest bytes to 32 and reads little-endian words: the state words byte-reversed.
        const uint32_t(*columns)[kSha1BatchLanes] = group.columns[first / kSha1BatchLanes];
        for (std::size_t lane = 0; lane < kGostSearchLanes; ++lane) {
            for (std::size_t i = 0; i < kKeyWords; ++i)
                keys_[lane][i] = i < 5 && lane < count ? ByteSwap32(columns[i][lane]) : 0;
        }
        bool cfb = false;
        for (const uint8_t mode : modes) cfb = cfb || mode != cmCBC;
        // The vector rule: the chaining value is E(zero block); block CFB's test needs E(E(0)) too.
        for (std::size_t h = 0; h < kGostSearchLanes; h += kSide) {
            for (std::size_t j = 0; j < kSide; ++j) iv_[0][h + j] = iv_[1][h + j] = 0;
            Crypt<false>(keys_ + h, iv_[0] + h, iv_[1] + h);
            if (!cfb) continue;
            for (std::size_t j = 0; j < kSide; ++j) {
                iv_encrypted_[0][h + j] = iv_[0][h + j];
                iv_encrypted_[1][h + j] = iv_[1][h + j];
            }
            Crypt<false>(keys_ + h, iv_encrypted_[0] + h, iv_encrypted_[1] + h);
        }
        count_ = count;
    }

    // Block CFB P0 = C0 ^ E(E(0)), P1 = C1 ^ E(C0); CBC P0 = D(C0) ^ E(0), P1 = D(C1) ^ C0, as BlockVerifierOpens.
    void Test(const uint8_t* verifier, std::span<const uint8_t> modes, SearchLaneMask* opens) override {
        const uint32_t c[4] = {LoadLE32(verifier), LoadLE32(verifier + 4), LoadLE32(verifier + 8),
                               LoadLE32(verifier + 12)};
        for (std::size_t m = 0; m < modes.size(); ++m) {
            uint64_t lanes = 0;
            for (std::size_t h = 0; h < count_; h += kSide) {
                uint32_t a0[kSide], a1[kSide], b0[kSide], b1[kSide];
                for (std::size_t j = 0; j < kSide; ++j) a0[j] = c[0], a1[j] = c[1], b0[j] = c[2], b1[j] = c[3];
                if (modes[m] == cmCBC) {
                    Crypt<true>(keys_ + h, a0, a1);
                    Crypt<true>(keys_ + h, b0, b1);
                    for (std::size_t j = 0; j < kSide; ++j) {
                        const bool equal =
                            (a0[j] ^ iv_[0][h + j]) == (b0[j] ^ c[0]) && (a1[j] ^ iv_[1][h + j]) == (b1[j] ^ c[1]);
                        lanes |= uint64_t{equal} << (h + j);
                    }
                } else {
                    Crypt<false>(keys_ + h, a0, a1);
                    for (std::size_t j = 0; j < kSide; ++j) {
                        const bool equal = (c[0] ^ iv_encrypted_[0][h + j]) == (c[2] ^ a0[j]) &&
                                           (c[1] ^ iv_encrypted_[1][h + j]) == (c[3] ^ a1[j]);
                        lanes |= uint64_t{equal} << (h + j);
                    }
                }
                SecureWipe(a0, sizeof(a0));
                SecureWipe(a1, sizeof(a1));
                SecureWipe(b0, sizeof(b0));
                SecureWipe(b1, sizeof(b1));
            }
            opens[m].words[0] = lanes & ((uint64_t{1} << count_) - 1);
        }
    }

    void Wipe() noexcept override {
        SecureWipe(keys_, sizeof(keys_));
        SecureWipe(iv_, sizeof(iv_));
        SecureWipe(iv_encrypted_, sizeof(iv_encrypted_));
    }

private:
    uint32_t keys_[kGostSearchLanes][kKeyWords] = {};
    uint32_t iv_[2][kGostSearchLanes] = {};  // E(0) per lane: its two words
    uint32_t iv_encrypted_[2][kGostSearchLanes] = {};
    std::size_t count_ = 0;
};

}  // namespace

std::unique_ptr<SearchKernel> MakeGostSearchKernel() { return std::make_unique<GostKernel>(); }

}  // namespace vorrel
