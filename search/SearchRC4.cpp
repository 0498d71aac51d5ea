#include "search/SearchRC4.h"

#include <array>
#include <cstring>
#include <span>

#include "framework/Helpers.h"
#include "framework/Lanes.h"
#include "framework/SecureMemory.h"

namespace vorrel {

namespace {

// Candidates whose schedules interleave. Alone, a swap step's load of S[i] waits on the last step's store to
// S[j] (about 8 cycles a step); side by side the steps of others fill that wait, and from six candidates on
// the bound is the five memory operations of a step (three loads, two stores) at three a cycle. Eight keep
// their j values in registers; sixteen spill them (Key on one core, a million a second: 6.9 with 4, 9.2
// with 8, 7.9 with 16).
constexpr std::size_t kSide = 8;
constexpr std::size_t kStateBytes = 256;
constexpr std::size_t kKeyWords = 5;  // Init takes min(MaxKeySize, 160) bits: the whole digest
constexpr std::size_t kHalf = 8;      // the verifier's halves
static_assert(kRc4SearchLanes % kSide == 0);

// The word whose bytes in memory are state word big's, most significant first: four digest bytes in order.
inline uint32_t DigestBytes(uint32_t big) noexcept {
    uint8_t bytes[4];
    StoreBE32(bytes, big);
    uint32_t word = 0;
    std::memcpy(&word, bytes, 4);
    return word;
}

constexpr std::array<uint8_t, kStateBytes> kIdentity = [] {
    std::array<uint8_t, kStateBytes> identity{};
    for (std::size_t i = 0; i < kStateBytes; ++i) identity[i] = static_cast<uint8_t>(i);
    return identity;
}();

// The class's key schedule for kSide candidates at once: key[c] holds the key repeated over 256 bytes, so
// every step reads its key byte at the step's own index. Not inlined: within Key the compiler runs out of
// registers for the eight j values and spills them. The j values are not wiped here: a wipe would keep them
// in memory at every step (a third slower), and in registers they leave nothing in the frame that the
// search's stack scrub after each block does not wipe.
#if defined(__GNUC__) || defined(__clang__)
[[gnu::noinline]]
#elif defined(_MSC_VER)
__declspec(noinline)
#endif
void Schedule(uint8_t (*state)[kStateBytes], const uint8_t (*key)[kStateBytes]) noexcept {
    for (std::size_t c = 0; c < kSide; ++c) std::memcpy(state[c], kIdentity.data(), kStateBytes);
    uint32_t j[kSide] = {};
    for (std::size_t i = 0; i < kStateBytes; ++i) {
        VORREL_UNROLL
        for (std::size_t c = 0; c < kSide; ++c) {
            const uint32_t t = state[c][i];
            j[c] = (j[c] + t + key[c][i]) & 0xFFU;
            state[c][i] = state[c][j[c]];
            state[c][j[c]] = static_cast<uint8_t>(t);
        }
        LaneBarrier(j);
    }
}

// One keystream step of the class's Encrypt on state s: i is the step's index (i and j restart at 0 in
// every call, and the verifier is one call). reads_first gets whether the step read entry 0, the one entry
// the mode value sets (i runs from 1, so only j or the output index can be 0).
inline uint32_t Step(uint8_t* s, std::size_t i, uint32_t& j, bool& reads_first) noexcept {
    const uint32_t t = s[i];
    j = (j + t) & 0xFFU;
    const uint32_t u = s[j];
    s[i] = static_cast<uint8_t>(u);
    s[j] = static_cast<uint8_t>(t);
    const uint32_t at = (t + u) & 0xFFU;
    reads_first = reads_first || j == 0 || at == 0;
    return s[at];
}

// Keystream bytes 8 .. 15 of state s after its first eight steps agree with want (byte k at bits 8 k); out
// at the first that does not, nearly always byte 8.
inline bool RestAgrees(uint8_t* s, uint32_t j, uint64_t want, bool& reads_first) noexcept {
    for (std::size_t i = kHalf + 1; i <= 2 * kHalf; ++i, want >>= 8) {
        if (Step(s, i, j, reads_first) != (want & 0xFFU)) return false;
    }
    return true;
}

class Rc4Kernel final : public SearchKernel {
public:
    Rc4Kernel() = default;
    ~Rc4Kernel() override { Wipe(); }
    Rc4Kernel(const Rc4Kernel&) = delete;
    Rc4Kernel& operator=(const Rc4Kernel&) = delete;

    [[nodiscard]] std::size_t Lanes() const noexcept override { return kRc4SearchLanes; }
    [[nodiscard]] bool TakesDigests() const noexcept override { return false; }

    void Key(const SearchGroup& group, std::size_t first, std::size_t count,
             std::span<const uint8_t> /*modes*/) override {
        // Word q of a lane's 256 key bytes is key word q mod 5; lanes past count get a zero key.
        const uint32_t(*columns)[kSha1BatchLanes] = group.columns[first / kSha1BatchLanes];
        const std::size_t sides = (count + kSide - 1) / kSide;
        uint32_t words[kKeyWords];
        for (std::size_t lane = 0; lane < sides * kSide; ++lane) {
            for (std::size_t k = 0; k < kKeyWords; ++k) words[k] = lane < count ? DigestBytes(columns[k][lane]) : 0;
            uint8_t* key = keys_[lane];
            for (std::size_t at = 0; at + 4 * kKeyWords <= kStateBytes; at += 4 * kKeyWords)
                std::memcpy(key + at, words, 4 * kKeyWords);
            std::memcpy(key + kStateBytes - kStateBytes % (4 * kKeyWords), words, kStateBytes % (4 * kKeyWords));
        }
        SecureWipe(words, sizeof(words));
        for (std::size_t h = 0; h < sides * kSide; h += kSide) Schedule(states_ + h, keys_ + h);
        count_ = count;
    }

    // The verifier opens when keystream bytes 8 .. 15 are bytes 0 .. 7 XOR the verifier's halves XORed: the
    // plaintext's halves then agree. The mode values differ only in entry 0, so a lane whose keystream in the
    // first mode never read it has the same answer in the others; the rest (about one in fifteen) run again.
    void Test(const uint8_t* verifier, std::span<const uint8_t> modes, SearchLaneMask* opens) override {
        // byte k at bits 8 k: verifier byte k XOR byte k + 8
        const uint64_t halves = (uint64_t{LoadLE32(verifier + 4)} << 32 | LoadLE32(verifier)) ^
                                (uint64_t{LoadLE32(verifier + 12)} << 32 | LoadLE32(verifier + 8));
        for (std::size_t m = 0; m < modes.size(); ++m) opens[m].words[0] = 0;
        for (std::size_t h = 0; h < count_ && !modes.empty(); h += kSide) {
            uint64_t reads_first = 0;
            const uint64_t side = TestSide(h, modes[0], halves, reads_first);
            opens[0].words[0] |= side << h;
            for (std::size_t m = 1; m < modes.size(); ++m) {
                uint64_t lanes = side & ~reads_first;
                for (std::size_t c = 0; c < kSide; ++c) {
                    if (((reads_first >> c) & 1U) != 0) lanes |= uint64_t{TestLane(h + c, modes[m], halves)} << c;
                }
                opens[m].words[0] |= lanes << h;
            }
        }
        for (std::size_t m = 0; m < modes.size(); ++m) opens[m].words[0] &= (uint64_t{1} << count_) - 1;
    }

    void Wipe() noexcept override {
        SecureWipe(keys_, sizeof(keys_));
        SecureWipe(states_, sizeof(states_));
        SecureWipe(work_, sizeof(work_));
    }

private:
    // Lanes h .. h + kSide - 1 whose keystream in this mode opens the verifier, bit c for lane h + c; bit c of
    // reads_first set where lane h + c's keystream read entry 0. The first eight steps run side by side.
    uint64_t TestSide(std::size_t h, uint8_t mode, uint64_t halves, uint64_t& reads_first) noexcept {
        for (std::size_t c = 0; c < kSide; ++c) {
            std::memcpy(work_[c], states_[h + c], kStateBytes);
            work_[c][0] = mode;  // the mode value replaces the keyed state's first entry
        }
        uint32_t j[kSide] = {};
        uint64_t head[kSide] = {};  // keystream bytes 0 .. 7, byte k at bits 8 k
        bool reads[kSide] = {};
        VORREL_UNROLL
        for (std::size_t i = 1; i <= kHalf; ++i) {
            for (std::size_t c = 0; c < kSide; ++c)
                head[c] |= uint64_t{Step(work_[c], i, j[c], reads[c])} << (8 * (i - 1));
            LaneBarrier(j);
        }
        uint64_t lanes = 0;
        for (std::size_t c = 0; c < kSide; ++c) {
            lanes |= uint64_t{RestAgrees(work_[c], j[c], head[c] ^ halves, reads[c])} << c;
            reads_first |= uint64_t{reads[c]} << c;
        }
        SecureWipe(j, sizeof(j));
        SecureWipe(head, sizeof(head));
        return lanes;
    }

    // The same for one lane alone.
    bool TestLane(std::size_t lane, uint8_t mode, uint64_t halves) noexcept {
        uint8_t* s = work_[0];
        std::memcpy(s, states_[lane], kStateBytes);
        s[0] = mode;
        uint32_t j = 0;
        uint64_t head = 0;
        bool reads = false;
        for (std::size_t i = 1; i <= kHalf; ++i) head |= uint64_t{Step(s, i, j, reads)} << (8 * (i - 1));
        const bool agrees = RestAgrees(s, j, head ^ halves, reads);
        SecureWipe(&head, sizeof(head));
        return agrees;
    }

    alignas(64) uint8_t keys_[kRc4SearchLanes][kStateBytes] = {};
    alignas(64) uint8_t states_[kRc4SearchLanes][kStateBytes] = {};
    alignas(64) uint8_t work_[kSide][kStateBytes] = {};  // a side's states as one mode's keystream leaves them
    std::size_t count_ = 0;
};

}  // namespace

std::unique_ptr<SearchKernel> MakeRc4SearchKernel() { return std::make_unique<Rc4Kernel>(); }

}  // namespace vorrel
