// The table of the options' own search kernels, and the generic kernel every other option takes.
#include <algorithm>
#include <atomic>
#include <memory>
#include <span>
#include <utility>

#include "format/FileFormat.h"
#include "framework/AlgorithmIds.h"
#include "framework/BlockCipher.h"
#include "framework/Registry.h"
#include "search/SearchBlowfish.h"
#include "search/SearchCast.h"
#include "search/SearchDES.h"
#include "search/SearchGost.h"
#include "search/SearchIce.h"
#include "search/SearchKernel.h"
#include "search/SearchMars.h"
#include "search/SearchMisty1.h"
#include "search/SearchRC2.h"
#include "search/SearchRC4.h"
#include "search/SearchRC5.h"
#include "search/SearchRijndael.h"
#include "search/SearchTwofish.h"

namespace vorrel {

namespace {

// One candidate at a time through the class: Init from the digest at the option's key size (at most the
// digest's 160 bits), then the file's own verifier trial.
class GenericKernel final : public SearchKernel {
public:
    explicit GenericKernel(std::unique_ptr<TCF_cipher> cipher)
        : cipher_(std::move(cipher)), key_bits_(std::min(cipher_->MaxKeySize(), 160)) {}
    ~GenericKernel() override { cipher_->Wipe(); }
    GenericKernel(const GenericKernel&) = delete;
    GenericKernel& operator=(const GenericKernel&) = delete;

    [[nodiscard]] std::size_t Lanes() const noexcept override { return 1; }

    void Key(const SearchGroup& group, std::size_t first, std::size_t /*count*/,
             std::span<const uint8_t> /*modes*/) override {
        cipher_->Init(group.digests[first], key_bits_, nullptr);
    }

    void Test(const uint8_t* verifier, std::span<const uint8_t> modes, SearchLaneMask* opens) override {
        for (std::size_t m = 0; m < modes.size(); ++m) {
            opens[m].words[0] = VerifierOpens(*cipher_, verifier, modes[m]) ? 1U : 0U;
        }
    }

    void Wipe() noexcept override { cipher_->Wipe(); }

private:
    std::unique_ptr<TCF_cipher> cipher_;
    int32_t key_bits_;
};

struct KernelEntry {
    int32_t id;
    std::unique_ptr<SearchKernel> (*make)();  // null where this CPU does not run it
};

// Every option with a kernel of its own: one line each, a vector kernel before the portable one it falls back on
// (null where the CPU lacks its instructions).
constexpr KernelEntry kKernels[] = {
    // clang-format off
    {idRijndael, MakeRijndaelSearchKernel},
    {idBlowfish, MakeBlowfishSearchKernel},
    {idDES, MakeDesSearchKernel},
    {id3DES, MakeTripleDesSearchKernel},
    {idRC5, MakeRc5SearchKernel},
    {idGost, MakeGostSearchKernel},
    {idTwofish, MakeTwofishSearchKernel},
    {idTwofish, MakePortableTwofishSearchKernel},
    {idMars, MakeMarsSearchKernel},
    {idRC4, MakeRc4SearchKernel},
    {idCast128, MakeCast128SearchKernel},
    {idCast256, MakeCast256SearchKernel},
    {idMisty1, MakeMisty1SearchKernel},
    {idRC2, MakeRc2SearchKernel},
    {idThinIce, MakeThinIceSearchKernel},
    {idIce, MakeIceSearchKernel},
    {idIce2, MakeIce2SearchKernel},
    // clang-format on
};

constinit std::atomic<bool> generic_only{false};

}  // namespace

void UseGenericSearchKernelsOnly(bool on) noexcept { generic_only.store(on, std::memory_order_relaxed); }

std::unique_ptr<SearchKernel> MakeGenericSearchKernel(int32_t id) {
    std::unique_ptr<TCF_cipher> cipher = CreateCipherById(id);
    if (!cipher) return nullptr;
    return std::make_unique<GenericKernel>(std::move(cipher));
}

std::unique_ptr<SearchKernel> MakeSearchKernel(int32_t id) {
    for (const KernelEntry& entry : kKernels) {
        if (entry.id != id || generic_only.load(std::memory_order_relaxed)) continue;
        if (std::unique_ptr<SearchKernel> own = entry.make()) return own;
    }
    return MakeGenericSearchKernel(id);
}

}  // namespace vorrel
