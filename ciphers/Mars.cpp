// MARS key expansion (first-round form: 47-word array, seven stirring passes) and block functions.
#include "ciphers/Mars.h"

#include <type_traits>

#include "ciphers/MarsLanes.h"
#include "ciphers/MarsTables.h"
#include "framework/AlgorithmIds.h"
#include "framework/Helpers.h"
#include "framework/Lanes.h"
#include "framework/Registry.h"

namespace vorrel {

namespace {

// Known answers of the first-round key expansion (128-, 192- and 256-bit keys of tests/data/kat/mars.txt).
constexpr TCF_knownanswer kKnownAnswers[] = {
    {128, "0123456789abcdeffedcba9876543210", "00112233445566778899aabbccddeeff", "cd8fe560a95459f8ccc418807089df96"},
    {192, "000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
     "98fde4ef2eef3386bf81b9434aa8b6dd"},
    {256, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "00112233445566778899aabbccddeeff",
     "fc7e7ca35ed9fe729635cbdf078c8f1c"},
};

}  // namespace

constinit const TCF_cipherclass TCF_mars::Class = CipherClassOf<TCF_mars>(idMars, "Mars", 1248, 128, kKnownAnswers);

namespace {

using detail::kMarsEachBlocks;
using detail::kMarsSubKeys;
using detail::MarsSBox;

// Blocks side by side in the multi-block paths.
constexpr std::size_t kMarsLanes = 4;

// In WebAssembly the kernels' step lambdas are forced inline and each step ends with LaneBarrier: otherwise
// clang leaves them as calls on arrays in memory or runs each lane's whole chain before the next (either alone
// gains nothing; both together half as much again).
#if defined(__EMSCRIPTEN__)
#define VORREL_MARS_INLINE __attribute__((always_inline))
#define VORREL_MARS_PIN(...) LaneBarrier(__VA_ARGS__)
#else  // natively nothing at all: even empty calls change GCC's inlining of the steps
#define VORREL_MARS_INLINE
#define VORREL_MARS_PIN(...)
#endif

constexpr uint32_t S0(uint32_t index) noexcept { return MarsSBox[index]; }
constexpr uint32_t S1(uint32_t index) noexcept { return MarsSBox[256 + index]; }

// Bits 2..31 of w that sit inside a run of ten or more equal bits, away from the run's ends. Runs do not
// wrap, so bit 31 is set only by ten zero bits at the top (a run of ones there ends at bit 31).
constexpr uint32_t RunMask(uint32_t w) noexcept {
    auto ten_equal = [](uint32_t x) {  // bit i: bits i..i+9 of x are all 1
        uint32_t a = x & (x >> 1);
        a &= a >> 2;
        a &= a >> 4;
        return a & (a >> 1) & (a >> 2);
    };
    const uint32_t starts = ten_equal(w) | ten_equal(~w);
    uint32_t spread = 0;
    for (uint32_t shift = 0; shift < 10; ++shift) spread |= starts << shift;
    return spread & (~w ^ (w << 1)) & (~w ^ (w >> 1)) & ~3U;
}
// Worked by hand from the run definition above.
static_assert(RunMask(0x00000003U) == 0xFFFFFFF8U);  // bit 2 borders the low ones
static_assert(RunMask(0xFFFFFFFFU) == 0x7FFFFFFCU);  // a run of ones never sets bit 31
static_assert(RunMask(0x003FFFFFU) == 0xFF9FFFFCU);  // ten zeros reaching bit 31 set it
static_assert(RunMask(0x007FFFFFU) == 0x003FFFFCU);  // nine zeros are too few
static_assert(RunMask(0xFFC00FFFU) == 0x7F9FE7FCU);

struct Expansion {
    // cppcheck-suppress unusedStructMember ; read as e.l, e.m, e.r by both core rounds
    uint32_t l, m, r;
};

// The keyed function E of the core rounds.
inline Expansion Expand(uint32_t x, uint32_t k1, uint32_t k2) noexcept {
    uint32_t m = x + k1;
    uint32_t r = RotateLeft32(x, 13) * k2;
    uint32_t l = MarsSBox[m & 511];
    r = RotateLeft32(r, 5);
    m = RotateLeft32(m, r);
    l ^= r;
    r = RotateLeft32(r, 5);
    l ^= r;
    l = RotateLeft32(l, r);
    return {l, m, r};
}

// One round of each layer on (d0; d1, d2, d3); the caller renames the words instead of rotating them.
inline void ForwardMix(uint32_t& d0, uint32_t& d1, uint32_t& d2, uint32_t& d3) noexcept {
    d1 = (d1 ^ S0(Byte0(d0))) + S1(Byte1(d0));
    d2 += S0(Byte2(d0));
    d3 ^= S1(Byte3(d0));
    d0 = RotateRight32(d0, 24);
}
inline void UndoForwardMix(uint32_t& d0, uint32_t& d1, uint32_t& d2, uint32_t& d3) noexcept {
    d0 = RotateLeft32(d0, 24);
    d3 ^= S1(Byte3(d0));
    d2 -= S0(Byte2(d0));
    d1 = (d1 - S1(Byte1(d0))) ^ S0(Byte0(d0));
}
inline void BackwardMix(uint32_t& d0, uint32_t& d1, uint32_t& d2, uint32_t& d3) noexcept {
    d1 ^= S1(Byte0(d0));
    d2 -= S0(Byte3(d0));
    d3 = (d3 - S1(Byte2(d0))) ^ S0(Byte1(d0));
    d0 = RotateLeft32(d0, 24);
}
inline void UndoBackwardMix(uint32_t& d0, uint32_t& d1, uint32_t& d2, uint32_t& d3) noexcept {
    d0 = RotateRight32(d0, 24);
    d3 = (d3 ^ S0(Byte1(d0))) + S1(Byte2(d0));
    d2 += S0(Byte3(d0));
    d1 ^= S1(Byte0(d0));
}
// Rounds 0..7 add L to d1 (forward half), rounds 8..15 add it to d3 (backward half).
template <bool ForwardHalf>
inline void Core(uint32_t& d0, uint32_t& d1, uint32_t& d2, uint32_t& d3, const uint32_t* k) noexcept {
    const Expansion e = Expand(d0, k[0], k[1]);
    d0 = RotateLeft32(d0, 13);
    d2 += e.m;
    if constexpr (ForwardHalf) {
        d1 += e.l;
        d3 ^= e.r;
    } else {
        d3 += e.l;
        d1 ^= e.r;
    }
}
template <bool ForwardHalf>
inline void UndoCore(uint32_t& d0, uint32_t& d1, uint32_t& d2, uint32_t& d3, const uint32_t* k) noexcept {
    d0 = RotateRight32(d0, 13);
    const Expansion e = Expand(d0, k[0], k[1]);
    d2 -= e.m;
    if constexpr (ForwardHalf) {
        d1 -= e.l;
        d3 ^= e.r;
    } else {
        d3 -= e.l;
        d1 ^= e.r;
    }
}

}  // namespace

void TCF_mars::Init(const uint8_t* key, int32_t size, const uint8_t* init_vector) {
    TCF_blockcipher::Init(key, size, init_vector);
    const auto n = static_cast<uint32_t>(size / 8 / 4);
    if (n == 0) {  // 4 to 28 bits hold no whole key word
        Wipe();
        throw Exception(kInvalidKeySize);
    }
    // Bytes after the last whole word are ignored.
    uint32_t k[39];
    for (std::size_t i = 0; i < n; ++i) k[i] = LoadLE32(key + 4 * i);

    // t[0..6] are T[-7..-1], seeded with the first seven S-box words; t[7 + i] is T[i].
    uint32_t t[47];
    for (uint32_t i = 0; i < 7; ++i) t[i] = MarsSBox[i];
    for (uint32_t i = 0; i < 39; ++i) t[7 + i] = RotateLeft32(t[i] ^ t[5 + i], 3) ^ k[i % n] ^ i;
    t[46] = n;
    for (int pass = 0; pass < 7; ++pass) {
        for (uint32_t i = 8; i < 47; ++i) t[i] = RotateLeft32(t[i] + MarsSBox[t[i - 1] & 511], 9);
        t[7] = RotateLeft32(t[7] + MarsSBox[t[46] & 511], 9);
    }
    for (uint32_t i = 0; i < 40; ++i) SubKeys[(7 * i) % 40] = t[7 + i];

    // Multipliers: force the low bits to 11 and break long runs of equal bits with a rotated fixed word.
    for (std::size_t i = 5; i <= 35; i += 2) {
        const uint32_t j = SubKeys[i] & 3;
        const uint32_t w = SubKeys[i] | 3;
        const uint32_t p = RotateLeft32(MarsSBox[265 + j], SubKeys[i + 3]);
        SubKeys[i] = w ^ (p & RunMask(w));
    }
    SecureWipe(k, sizeof(k));
    SecureWipe(t, sizeof(t));
    ApplyVectorRule(init_vector);
}

void TCF_mars::Wipe() noexcept {
    SubKeys.Fill(0xFF);
    TCF_blockcipher::Wipe();
}

namespace {

// Block j's subkeys: the one schedule for every block, or a schedule of its own per block (the search's lanes).
inline const uint32_t* LaneKeys(const uint32_t* k, std::size_t /*block*/) noexcept { return k; }
struct EachBlockKeys {
    const uint32_t* first;  // block 0's subkey; block j's kMarsSubKeys words further on
};
inline EachBlockKeys operator+(EachBlockKeys k, std::size_t n) noexcept { return {k.first + n}; }
inline const uint32_t* LaneKeys(EachBlockKeys k, std::size_t block) noexcept { return k.first + kMarsSubKeys * block; }

// N blocks side by side: every step runs on all N before the next, so the long serial chain of each block
// (the multiply and the rotations of E, the S-box loads of the mixing) overlaps the others'.
template <std::size_t N, typename Keys>
void MarsEncrypt(Keys k, const uint8_t* in, uint8_t* out) noexcept {
    uint32_t a[N], b[N], c[N], d[N];
    for (std::size_t j = 0; j < N; ++j) {
        a[j] = LoadLE32(in + 16 * j) + LaneKeys(k, j)[0];
        b[j] = LoadLE32(in + 16 * j + 4) + LaneKeys(k, j)[1];
        c[j] = LoadLE32(in + 16 * j + 8) + LaneKeys(k, j)[2];
        d[j] = LoadLE32(in + 16 * j + 12) + LaneKeys(k, j)[3];
    }
    using W = uint32_t[N];
    auto mix = [](W& w, W& x, W& y, W& z) VORREL_MARS_INLINE {
        for (std::size_t j = 0; j < N; ++j) ForwardMix(w[j], x[j], y[j], z[j]);
        VORREL_MARS_PIN(w, x, y, z);
    };
    auto back = [](W& w, W& x, W& y, W& z) VORREL_MARS_INLINE {
        for (std::size_t j = 0; j < N; ++j) BackwardMix(w[j], x[j], y[j], z[j]);
        VORREL_MARS_PIN(w, x, y, z);
    };
    auto add = [](W& w, const W& x) VORREL_MARS_INLINE {
        for (std::size_t j = 0; j < N; ++j) w[j] += x[j];
    };
    auto sub = [](W& w, const W& x) VORREL_MARS_INLINE {
        for (std::size_t j = 0; j < N; ++j) w[j] -= x[j];
    };
    auto core = [](auto forward, W& w, W& x, W& y, W& z, Keys key) VORREL_MARS_INLINE {
        for (std::size_t j = 0; j < N; ++j) Core<decltype(forward)::value>(w[j], x[j], y[j], z[j], LaneKeys(key, j));
        VORREL_MARS_PIN(w, x, y, z);
    };
    const std::true_type fwd;
    const std::false_type bwd;

    mix(a, b, c, d);
    add(a, d);
    mix(b, c, d, a);
    add(b, c);
    mix(c, d, a, b);
    mix(d, a, b, c);
    mix(a, b, c, d);
    add(a, d);
    mix(b, c, d, a);
    add(b, c);
    mix(c, d, a, b);
    mix(d, a, b, c);

    core(fwd, a, b, c, d, k + 4);
    core(fwd, b, c, d, a, k + 6);
    core(fwd, c, d, a, b, k + 8);
    core(fwd, d, a, b, c, k + 10);
    core(fwd, a, b, c, d, k + 12);
    core(fwd, b, c, d, a, k + 14);
    core(fwd, c, d, a, b, k + 16);
    core(fwd, d, a, b, c, k + 18);
    core(bwd, a, b, c, d, k + 20);
    core(bwd, b, c, d, a, k + 22);
    core(bwd, c, d, a, b, k + 24);
    core(bwd, d, a, b, c, k + 26);
    core(bwd, a, b, c, d, k + 28);
    core(bwd, b, c, d, a, k + 30);
    core(bwd, c, d, a, b, k + 32);
    core(bwd, d, a, b, c, k + 34);

    back(a, b, c, d);
    back(b, c, d, a);
    sub(c, b);
    back(c, d, a, b);
    sub(d, a);
    back(d, a, b, c);
    back(a, b, c, d);
    back(b, c, d, a);
    sub(c, b);
    back(c, d, a, b);
    sub(d, a);
    back(d, a, b, c);

    for (std::size_t j = 0; j < N; ++j) {
        StoreLE32(out + 16 * j, a[j] - LaneKeys(k, j)[36]);
        StoreLE32(out + 16 * j + 4, b[j] - LaneKeys(k, j)[37]);
        StoreLE32(out + 16 * j + 8, c[j] - LaneKeys(k, j)[38]);
        StoreLE32(out + 16 * j + 12, d[j] - LaneKeys(k, j)[39]);
    }
}

template <std::size_t N, typename Keys>
void MarsDecrypt(Keys k, const uint8_t* in, uint8_t* out) noexcept {
    uint32_t a[N], b[N], c[N], d[N];
    for (std::size_t j = 0; j < N; ++j) {
        a[j] = LoadLE32(in + 16 * j) + LaneKeys(k, j)[36];
        b[j] = LoadLE32(in + 16 * j + 4) + LaneKeys(k, j)[37];
        c[j] = LoadLE32(in + 16 * j + 8) + LaneKeys(k, j)[38];
        d[j] = LoadLE32(in + 16 * j + 12) + LaneKeys(k, j)[39];
    }
    using W = uint32_t[N];
    auto unmix = [](W& w, W& x, W& y, W& z) VORREL_MARS_INLINE {
        for (std::size_t j = 0; j < N; ++j) UndoForwardMix(w[j], x[j], y[j], z[j]);
        VORREL_MARS_PIN(w, x, y, z);
    };
    auto unback = [](W& w, W& x, W& y, W& z) VORREL_MARS_INLINE {
        for (std::size_t j = 0; j < N; ++j) UndoBackwardMix(w[j], x[j], y[j], z[j]);
        VORREL_MARS_PIN(w, x, y, z);
    };
    auto add = [](W& w, const W& x) VORREL_MARS_INLINE {
        for (std::size_t j = 0; j < N; ++j) w[j] += x[j];
    };
    auto sub = [](W& w, const W& x) VORREL_MARS_INLINE {
        for (std::size_t j = 0; j < N; ++j) w[j] -= x[j];
    };
    auto uncore = [](auto forward, W& w, W& x, W& y, W& z, Keys key) VORREL_MARS_INLINE {
        for (std::size_t j = 0; j < N; ++j)
            UndoCore<decltype(forward)::value>(w[j], x[j], y[j], z[j], LaneKeys(key, j));
        VORREL_MARS_PIN(w, x, y, z);
    };
    const std::true_type fwd;
    const std::false_type bwd;

    unback(d, a, b, c);
    add(d, a);
    unback(c, d, a, b);
    add(c, b);
    unback(b, c, d, a);
    unback(a, b, c, d);
    unback(d, a, b, c);
    add(d, a);
    unback(c, d, a, b);
    add(c, b);
    unback(b, c, d, a);
    unback(a, b, c, d);

    uncore(bwd, d, a, b, c, k + 34);
    uncore(bwd, c, d, a, b, k + 32);
    uncore(bwd, b, c, d, a, k + 30);
    uncore(bwd, a, b, c, d, k + 28);
    uncore(bwd, d, a, b, c, k + 26);
    uncore(bwd, c, d, a, b, k + 24);
    uncore(bwd, b, c, d, a, k + 22);
    uncore(bwd, a, b, c, d, k + 20);
    uncore(fwd, d, a, b, c, k + 18);
    uncore(fwd, c, d, a, b, k + 16);
    uncore(fwd, b, c, d, a, k + 14);
    uncore(fwd, a, b, c, d, k + 12);
    uncore(fwd, d, a, b, c, k + 10);
    uncore(fwd, c, d, a, b, k + 8);
    uncore(fwd, b, c, d, a, k + 6);
    uncore(fwd, a, b, c, d, k + 4);

    unmix(d, a, b, c);
    unmix(c, d, a, b);
    sub(b, c);
    unmix(b, c, d, a);
    sub(a, d);
    unmix(a, b, c, d);
    unmix(d, a, b, c);
    unmix(c, d, a, b);
    sub(b, c);
    unmix(b, c, d, a);
    sub(a, d);
    unmix(a, b, c, d);

    for (std::size_t j = 0; j < N; ++j) {
        StoreLE32(out + 16 * j, a[j] - LaneKeys(k, j)[0]);
        StoreLE32(out + 16 * j + 4, b[j] - LaneKeys(k, j)[1]);
        StoreLE32(out + 16 * j + 8, c[j] - LaneKeys(k, j)[2]);
        StoreLE32(out + 16 * j + 12, d[j] - LaneKeys(k, j)[3]);
    }
}

}  // namespace

void TCF_mars::EncryptBlock(const uint8_t* in, uint8_t* out) {
    RequireInitialized();
    MarsEncrypt<1>(SubKeys.Data(), in, out);
}

void TCF_mars::DecryptBlock(const uint8_t* in, uint8_t* out) {
    RequireInitialized();
    MarsDecrypt<1>(SubKeys.Data(), in, out);
}

void TCF_mars::EncryptBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks) {
    RequireInitialized();
    const uint32_t* k = SubKeys.Data();
    RunInLanes<kMarsLanes, 16>(in, out, blocks,
                               [k](auto n, const uint8_t* i, uint8_t* o) { MarsEncrypt<n()>(k, i, o); });
}

void TCF_mars::DecryptBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks) {
    RequireInitialized();
    const uint32_t* k = SubKeys.Data();
    RunInLanes<kMarsLanes, 16>(in, out, blocks,
                               [k](auto n, const uint8_t* i, uint8_t* o) { MarsDecrypt<n()>(k, i, o); });
}

namespace detail {

VORREL_MARS_SCALAR void MarsEncryptEach(const uint32_t* schedules, const uint8_t* in, uint8_t* out) noexcept {
    MarsEncrypt<kMarsEachBlocks>(EachBlockKeys{schedules}, in, out);
}

VORREL_MARS_SCALAR void MarsDecryptEach(const uint32_t* schedules, const uint8_t* in, uint8_t* out) noexcept {
    MarsDecrypt<kMarsEachBlocks>(EachBlockKeys{schedules}, in, out);
}

}  // namespace detail

}  // namespace vorrel
