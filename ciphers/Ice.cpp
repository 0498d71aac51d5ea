// ICE, Thin-ICE and ICE-2 as Kwan published them: S-boxes of seventh powers in GF(2^8), merged with
// the P-box once per process, and a key schedule of rotating 16-bit key words.
#include "ciphers/Ice.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>

#include "ciphers/IceTables.h"
#include "framework/AlgorithmIds.h"
#include "framework/Helpers.h"
#include "framework/Lanes.h"
#include "framework/Registry.h"

namespace vorrel {

namespace {

// The validation triplets published with ICE.
constexpr TCF_knownanswer kIceAnswers[] = {{64, "deadbeef01234567", "fedcba9876543210", "7d6ef1ef30d47a96"}};
constexpr TCF_knownanswer kThinIceAnswers[] = {{64, "deadbeef01234567", "fedcba9876543210", "de240d83a00a9cc0"}};
constexpr TCF_knownanswer kIce2Answers[] = {
    {128, "00112233445566778899aabbccddeeff", "fedcba9876543210", "f94840d86972f21c"}};

}  // namespace

constinit const TCF_cipherclass TCF_ice::Class = CipherClassOf<TCF_ice>(idIce, "Ice", 64, 64, kIceAnswers);
constinit const TCF_cipherclass TCF_thinice::Class =
    CipherClassOf<TCF_thinice>(idThinIce, "Thin Ice", 64, 64, kThinIceAnswers);
constinit const TCF_cipherclass TCF_ice2::Class = CipherClassOf<TCF_ice2>(idIce2, "Ice2", 128, 64, kIce2Answers);

namespace {

using detail::IceKeyRot;
using detail::IcePBox;
using detail::IceSMod;
using detail::IceSXor;

// S-box j already permuted by the P-box: F is four lookups ORed, with no per-bit work per block.
// Shared by every instance and key, so Wipe leaves them alone.
constinit std::array<std::array<uint32_t, 1024>, 4> IceSBoxes{};
constinit std::once_flag IceSBoxesBuilt;
constinit std::atomic<int32_t> ice_sbox_builds{0};

// Multiplication in GF(2^8) modulo the degree-8 polynomial m.
constexpr uint32_t GFMult(uint32_t a, uint32_t b, uint32_t m) noexcept {
    uint32_t res = 0;
    while (b != 0) {
        if ((b & 1U) != 0) res ^= a;
        a <<= 1;
        b >>= 1;
        if (a >= 256) a ^= m;
    }
    return res;
}

// b^7, the S-box function: ((b^2 * b)^2) * b.
constexpr uint32_t GFExp7(uint32_t b, uint32_t m) noexcept {
    if (b == 0) return 0;
    uint32_t x = GFMult(b, b, m);
    x = GFMult(b, x, m);
    x = GFMult(x, x, m);
    return GFMult(b, x, m);
}

constexpr uint32_t Perm32(uint32_t x) noexcept {
    uint32_t res = 0;
    for (std::size_t i = 0; x != 0; ++i, x >>= 1)
        if ((x & 1U) != 0) res |= IcePBox[i];
    return res;
}

void BuildIceSBoxes() noexcept {
    for (uint32_t x = 0; x < 1024; ++x) {
        const uint32_t col = (x >> 1) & 0xFF;                // bits 1..8 of the 10-bit input
        const uint32_t row = (x & 1U) | ((x & 0x200) >> 8);  // bit 0 low, bit 9 high
        for (std::size_t j = 0; j < 4; ++j) {
            const uint32_t value = GFExp7(col ^ IceSXor[j][row], IceSMod[j][row]);
            IceSBoxes[j][x] = Perm32(value << (24 - 8 * j));  // S0 feeds bits 24..31, S3 bits 0..7
        }
    }
    ice_sbox_builds.fetch_add(1);
}

// sk is one subkey: the XOR words for the left and right 20-bit halves, then the swap mask.
inline uint32_t F(uint32_t p, const uint32_t* sk) noexcept {
    const uint32_t tl = ((p >> 16) & 0x3FF) | (((p >> 14) | (p << 18)) & 0xFFC00);
    const uint32_t tr = (p & 0x3FF) | ((p << 2) & 0xFFC00);
    const uint32_t t = sk[2] & (tl ^ tr);  // the key-selected bit swap
    const uint32_t al = tl ^ t ^ sk[0];
    const uint32_t ar = tr ^ t ^ sk[1];
    return IceSBoxes[0][al >> 10] | IceSBoxes[1][al & 0x3FF] | IceSBoxes[2][ar >> 10] | IceSBoxes[3][ar & 0x3FF];
}

// Bit j of the 16-bit w at bit 4j.
constexpr uint64_t SpreadToNibbles(uint16_t w) noexcept {
    uint64_t x = w;
    x = (x | (x << 24)) & 0x000000FF000000FFULL;
    x = (x | (x << 12)) & 0x000F000F000F000FULL;
    x = (x | (x << 6)) & 0x0303030303030303ULL;
    return (x | (x << 3)) & 0x1111111111111111ULL;
}
static_assert(SpreadToNibbles(0x8001) == 0x1000000000000001ULL);
static_assert(SpreadToNibbles(0x00F0) == 0x0000000011110000ULL);

// Fills subkeys n..n+7 from the four key words. Per subkey the words are read in the order rot[i] gives,
// one bit each in turn, 15 times: each word turns right by one bit per read with the leaving bit returned
// inverted at the top, and every subkey word collects 20 bits, newest in bit 0. A word's 15 reads are its
// bits 0..14 as they were (a returned bit would need 16 reads to come round), so read j of the four words
// is nibble j of their bits interleaved, and the subkey words take nibbles j, j+3, .., j+12.
void BuildSubKeys(uint32_t* subkeys, uint16_t* kb, std::size_t n, const uint8_t* rot) noexcept {
    for (std::size_t i = 0; i < 8; ++i) {
        const std::size_t kr = rot[i];
        const uint64_t nibbles = (SpreadToNibbles(kb[kr & 3]) << 3) | (SpreadToNibbles(kb[(kr + 1) & 3]) << 2) |
                                 (SpreadToNibbles(kb[(kr + 2) & 3]) << 1) | SpreadToNibbles(kb[(kr + 3) & 3]);
        uint32_t* sk = subkeys + 3 * (n + i);
        for (std::size_t w = 0; w < 3; ++w) {
            uint32_t word = 0;
            for (std::size_t j = w; j < 15; j += 3)
                word = (word << 4) | static_cast<uint32_t>((nibbles >> (4 * j)) & 15U);
            sk[w] = word;
        }
        // Fifteen turns of each word: bit 15 down to bit 0, bits 0..14 inverted up to bits 1..15.
        for (std::size_t k = 0; k < 4; ++k) kb[k] = static_cast<uint16_t>((kb[k] >> 15) | ((~kb[k] & 0x7FFFU) << 1));
    }
}

}  // namespace

TCF_customice::TCF_customice(TComponent* owner, const TCF_cipherclass& class_ref) : TCF_blockcipher(owner, class_ref) {
    std::call_once(IceSBoxesBuilt, BuildIceSBoxes);
}

int32_t TCF_customice::SBoxBuildCount() noexcept { return ice_sbox_builds.load(); }

const std::array<std::array<uint32_t, 1024>, 4>& detail::IceSBoxTables() {
    std::call_once(IceSBoxesBuilt, BuildIceSBoxes);
    return IceSBoxes;
}

void TCF_customice::InitIce(const uint8_t* key, int32_t size, int32_t level, const uint8_t* init_vector) {
    // A shorter key is padded with zero bytes, never repeated; the level alone sets the rounds.
    uint8_t bytes[16] = {};
    std::copy_n(key, std::min<std::size_t>(static_cast<std::size_t>(size / 8), sizeof(bytes)), bytes);
    Rounds = level > 0 ? 16 * level : 8;
    const auto rounds = static_cast<std::size_t>(Rounds);
    const std::size_t groups = level > 0 ? static_cast<std::size_t>(level) : 1;

    uint16_t kb[4];
    for (std::size_t i = 0; i < groups; ++i) {
        for (std::size_t j = 0; j < 4; ++j)
            kb[3 - j] = static_cast<uint16_t>((bytes[8 * i + 2 * j] << 8) | bytes[8 * i + 2 * j + 1]);
        BuildSubKeys(SubKeys.Data(), kb, 8 * i, IceKeyRot.data());
        // ICE and ICE-2 go on from where the forward build left the key words; Thin-ICE has no more.
        if (level > 0) BuildSubKeys(SubKeys.Data(), kb, rounds - 8 - 8 * i, IceKeyRot.data() + 8);
    }
    SecureWipe(bytes, sizeof(bytes));
    SecureWipe(kb, sizeof(kb));
    ApplyVectorRule(init_vector);
}

void TCF_customice::Wipe() noexcept {
    SubKeys.Fill(0x00);
    Rounds = 0;
    TCF_blockcipher::Wipe();
}

namespace {

// N blocks side by side through R rounds, their rounds interleaved so the S-box loads of one block overlap
// those of the others (in WebAssembly the halves live in memory: LaneValues); decryption takes the subkeys
// from the other end.
template <std::size_t N, bool Decrypt, std::size_t R>
void IceCrypt(const uint32_t* sk, const uint8_t* in, uint8_t* out) noexcept {
    LaneValues<uint32_t, N> l, r;
    for (std::size_t j = 0; j < N; ++j) {
        l.Set(j, LoadBE32(in + 8 * j));
        r.Set(j, LoadBE32(in + 8 * j + 4));
    }
#if defined(__EMSCRIPTEN__)
    // Eight rounds unrolled, not all: ICE-2's 32, four lanes wide, outgrow the instruction cache.
    _Pragma("clang loop unroll(disable)") for (std::size_t g = 0; g < R; g += 8) {
        VORREL_UNROLL
        for (std::size_t i = g; i < g + 8; i += 2) {
#else
    {
        VORREL_UNROLL
        for (std::size_t i = 0; i < R; i += 2) {
#endif
            const uint32_t* k0 = sk + 3 * (Decrypt ? R - 1 - i : i);
            const uint32_t* k1 = sk + 3 * (Decrypt ? R - 2 - i : i + 1);
            for (std::size_t j = 0; j < N; ++j) l.Set(j, l[j] ^ F(r[j], k0));
            for (std::size_t j = 0; j < N; ++j) r.Set(j, r[j] ^ F(l[j], k1));
        }
    }
    for (std::size_t j = 0; j < N; ++j) {
        StoreBE32(out + 8 * j, r[j]);
        StoreBE32(out + 8 * j + 4, l[j]);
    }
}

template <bool Decrypt, std::size_t R>
void IceLanes(const uint32_t* sk, const uint8_t* in, uint8_t* out, std::size_t blocks) noexcept {
    RunInLanes<4, 8>(in, out, blocks,
                     [sk](auto n, const uint8_t* i, uint8_t* o) { IceCrypt<n(), Decrypt, R>(sk, i, o); });
}

template <bool Decrypt>
void IceRun(const uint32_t* sk, std::size_t rounds, const uint8_t* in, uint8_t* out, std::size_t blocks) noexcept {
    if (rounds == 8) {
        IceLanes<Decrypt, 8>(sk, in, out, blocks);
    } else if (rounds == 16) {
        IceLanes<Decrypt, 16>(sk, in, out, blocks);
    } else {
        IceLanes<Decrypt, 32>(sk, in, out, blocks);
    }
}

}  // namespace

void TCF_customice::EncryptBlock(const uint8_t* in, uint8_t* out) { EncryptBlocks(in, out, 1); }

void TCF_customice::DecryptBlock(const uint8_t* in, uint8_t* out) { DecryptBlocks(in, out, 1); }

// Rounds is 8, 16 or 32 (Thin-ICE, ICE, ICE-2).
void TCF_customice::EncryptBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks) {
    RequireInitialized();
    IceRun<false>(SubKeys.Data(), static_cast<std::size_t>(Rounds), in, out, blocks);
}

void TCF_customice::DecryptBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks) {
    RequireInitialized();
    IceRun<true>(SubKeys.Data(), static_cast<std::size_t>(Rounds), in, out, blocks);
}

void TCF_ice::Init(const uint8_t* key, int32_t size, const uint8_t* init_vector) {
    TCF_blockcipher::Init(key, size, init_vector);
    InitIce(key, size, 1, init_vector);
}

void TCF_thinice::Init(const uint8_t* key, int32_t size, const uint8_t* init_vector) {
    TCF_blockcipher::Init(key, size, init_vector);
    InitIce(key, size, 0, init_vector);
}

void TCF_ice2::Init(const uint8_t* key, int32_t size, const uint8_t* init_vector) {
    TCF_blockcipher::Init(key, size, init_vector);
    InitIce(key, size, 2, init_vector);
}

}  // namespace vorrel
