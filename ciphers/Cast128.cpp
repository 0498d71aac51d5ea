// CAST-128 key schedule and block functions as RFC 2144 defines them.
#include "ciphers/Cast128.h"

#include <algorithm>
#include <bit>

#include "ciphers/CastTables.h"
#include "framework/AlgorithmIds.h"
#include "framework/Helpers.h"
#include "framework/Lanes.h"
#include "framework/Registry.h"

namespace vorrel {

namespace {

// RFC 2144 Appendix B.1: one key, its leading 10 and 5 bytes for the 80- and 40-bit (12-round) cases.
constexpr TCF_knownanswer kKnownAnswers[] = {
    {128, "0123456712345678234567893456789a", "0123456789abcdef", "238b4fe5847e44b2"},
    {80, "0123456712345678234567893456789a", "0123456789abcdef", "eb6a711a2c02271b"},
    {40, "0123456712345678234567893456789a", "0123456789abcdef", "7ac816d16e9b302e"},
};

}  // namespace

constinit const TCF_cipherclass TCF_cast128::Class =
    CipherClassOf<TCF_cast128>(idCast128, "Cast128", 128, 64, kKnownAnswers);

namespace {

using detail::CastF1;
using detail::CastF2;
using detail::CastF3;

using Quad = uint32_t[4];  // RFC 2144's x0..xF or z0..zF as four big-endian words

// Byte k of a quad, 0 being the most significant byte of word 0 (the RFC's x0).
constexpr uint8_t At(const Quad& w, unsigned k) noexcept {
    return static_cast<uint8_t>(w[k >> 2] >> (24 - 8 * (k & 3)));
}

constexpr const auto& S5 = detail::CastS5;
constexpr const auto& S6 = detail::CastS6;
constexpr const auto& S7 = detail::CastS7;
constexpr const auto& S8 = detail::CastS8;

// RFC 2144 section 2.4: z0z1z2z3 = x0x1x2x3 ^ S5[xD] ^ ... and its three companions.
void ZFromX(const Quad& x, Quad& z) noexcept {
    z[0] = x[0] ^ S5[At(x, 0xD)] ^ S6[At(x, 0xF)] ^ S7[At(x, 0xC)] ^ S8[At(x, 0xE)] ^ S7[At(x, 0x8)];
    z[1] = x[2] ^ S5[At(z, 0x0)] ^ S6[At(z, 0x2)] ^ S7[At(z, 0x1)] ^ S8[At(z, 0x3)] ^ S8[At(x, 0xA)];
    z[2] = x[3] ^ S5[At(z, 0x7)] ^ S6[At(z, 0x6)] ^ S7[At(z, 0x5)] ^ S8[At(z, 0x4)] ^ S5[At(x, 0x9)];
    z[3] = x[1] ^ S5[At(z, 0xA)] ^ S6[At(z, 0x9)] ^ S7[At(z, 0xB)] ^ S8[At(z, 0x8)] ^ S6[At(x, 0xB)];
}

// RFC 2144 section 2.4: x0x1x2x3 = z8z9zAzB ^ S5[z5] ^ ... and its three companions.
void XFromZ(const Quad& z, Quad& x) noexcept {
    x[0] = z[2] ^ S5[At(z, 0x5)] ^ S6[At(z, 0x7)] ^ S7[At(z, 0x4)] ^ S8[At(z, 0x6)] ^ S7[At(z, 0x0)];
    x[1] = z[0] ^ S5[At(x, 0x0)] ^ S6[At(x, 0x2)] ^ S7[At(x, 0x1)] ^ S8[At(x, 0x3)] ^ S8[At(z, 0x2)];
    x[2] = z[1] ^ S5[At(x, 0x7)] ^ S6[At(x, 0x6)] ^ S7[At(x, 0x5)] ^ S8[At(x, 0x4)] ^ S5[At(z, 0x1)];
    x[3] = z[3] ^ S5[At(x, 0xA)] ^ S6[At(x, 0x9)] ^ S7[At(x, 0xB)] ^ S8[At(x, 0x8)] ^ S6[At(z, 0x3)];
}

// The byte indices of the subkey formulas of RFC 2144 section 2.4, four keys per step: subkey j of a step is
// S5[a] ^ S6[b] ^ S7[c] ^ S8[d] ^ S(5+j)[e]. Steps 0 and 2 read z, steps 1 and 3 read x.
constexpr uint8_t kSubKeyBytes[4][4][5] = {
    {{0x8, 0x9, 0x7, 0x6, 0x2}, {0xA, 0xB, 0x5, 0x4, 0x6}, {0xC, 0xD, 0x3, 0x2, 0x9}, {0xE, 0xF, 0x1, 0x0, 0xC}},
    {{0x3, 0x2, 0xC, 0xD, 0x8}, {0x1, 0x0, 0xE, 0xF, 0xD}, {0x7, 0x6, 0x8, 0x9, 0x3}, {0x5, 0x4, 0xA, 0xB, 0x7}},
    {{0x3, 0x2, 0xC, 0xD, 0x9}, {0x1, 0x0, 0xE, 0xF, 0xC}, {0x7, 0x6, 0x8, 0x9, 0x2}, {0x5, 0x4, 0xA, 0xB, 0x6}},
    {{0x8, 0x9, 0x7, 0x6, 0x3}, {0xA, 0xB, 0x5, 0x4, 0x7}, {0xC, 0xD, 0x3, 0x2, 0x8}, {0xE, 0xF, 0x1, 0x0, 0xD}},
};

uint32_t SubKey(const Quad& w, const uint8_t (&bytes)[5], unsigned j) noexcept {
    constexpr const std::array<uint32_t, 256>* kLast[4] = {&S5, &S6, &S7, &S8};
    return S5[At(w, bytes[0])] ^ S6[At(w, bytes[1])] ^ S7[At(w, bytes[2])] ^ S8[At(w, bytes[3])] ^
           (*kLast[j])[At(w, bytes[4])];
}

}  // namespace

void TCF_cast128::Init(const uint8_t* key, int32_t size, const uint8_t* init_vector) {
    TCF_blockcipher::Init(key, size, init_vector);
    const auto n = static_cast<std::size_t>(size / 8);
    Rounds = n <= 10 ? 12 : 16;  // RFC 2144 section 2.5: keys of 80 bits or less run 12 rounds

    uint8_t buffer[16] = {};  // short keys are padded on the right with zero bytes to 128 bits
    std::copy_n(key, n, buffer);
    Quad x = {LoadBE32(buffer), LoadBE32(buffer + 4), LoadBE32(buffer + 8), LoadBE32(buffer + 12)};
    Quad z = {};
    // Two passes of four steps give K1..K16, then K17..K32; each step alternates z-from-x and x-from-z.
    for (std::size_t pass = 0; pass < 2; ++pass) {
        for (std::size_t step = 0; step < 4; ++step) {
            if (step % 2 == 0) {
                ZFromX(x, z);
            } else {
                XFromZ(z, x);
            }
            const Quad& source = step % 2 == 0 ? z : x;
            for (unsigned j = 0; j < 4; ++j)
                SubKeys[16 * pass + 4 * step + j] = SubKey(source, kSubKeyBytes[step][j], j);
        }
    }
    for (std::size_t i = 16; i < 32; ++i) SubKeys[i] &= 31;  // Kr: only the low five bits rotate
    SecureWipe(buffer, sizeof(buffer));
    SecureWipe(x, sizeof(x));
    SecureWipe(z, sizeof(z));
    ApplyVectorRule(init_vector);
}

void TCF_cast128::Wipe() noexcept {
    SubKeys.Fill(0xFF);
    Rounds = 0;
    TCF_blockcipher::Wipe();
}

// Rounds 1, 4, 7, 10, 13, 16 are type 1; 2, 5, 8, 11, 14 type 2; 3, 6, 9, 12, 15 type 3 (RFC 2144 section 2.2).
// Round i uses f1, f2, f3 in turn (RFC 2144 section 2.2); the halves leave exchanged (section 2, step 4).
// GCC's vectoriser would pack the lanes into vector registers and fetch every table entry
// through them, at a third of the speed; the lanes are meant for the scalar out-of-order core.
#if defined(__GNUC__) && !defined(__clang__)
#define VORREL_SCALAR_LANES [[gnu::optimize("no-tree-vectorize")]]
#else
#define VORREL_SCALAR_LANES
#endif

template <std::size_t N, bool Decrypt, std::size_t R>
VORREL_SCALAR_LANES void TCF_cast128::Crypt(const uint8_t* in, uint8_t* out) const noexcept {
    const uint32_t* km = SubKeys.Data();
    const uint32_t* kr = km + 16;
    // Each block in one 64-bit word, r low: a rotation by 32 is the exchange of the halves, and eight lanes
    // fit the registers (in WebAssembly the words live in memory: LaneValues).
    LaneValues<uint64_t, N> v;
    for (std::size_t j = 0; j < N; ++j) v.Set(j, (uint64_t{LoadBE32(in + 8 * j)} << 32) | LoadBE32(in + 8 * j + 4));
    VORREL_UNROLL
    for (std::size_t k = 0; k < R; ++k) {
        const std::size_t i = Decrypt ? R - 1 - k : k;
        for (std::size_t j = 0; j < N; ++j) {
            const auto r = static_cast<uint32_t>(v[j]);
            const uint32_t f = i % 3 == 0   ? CastF1(r, km[i], kr[i])
                               : i % 3 == 1 ? CastF2(r, km[i], kr[i])
                                            : CastF3(r, km[i], kr[i]);
            v.Set(j, std::rotr(v[j], 32) ^ f);  // l ^ f becomes the low half, r the high
        }
    }
    for (std::size_t j = 0; j < N; ++j) {
        StoreBE32(out + 8 * j, static_cast<uint32_t>(v[j]));
        StoreBE32(out + 8 * j + 4, static_cast<uint32_t>(v[j] >> 32));
    }
}

// Eight blocks at a time hide the S-box load latency of one block's rounds (four leave it partly exposed).
template <bool Decrypt>
void TCF_cast128::Run(const uint8_t* in, uint8_t* out, std::size_t blocks) const noexcept {
    if (Rounds > 12) {
        RunInLanes<6, 8>(in, out, blocks, [this](auto n, const uint8_t* i, uint8_t* o) {
            this->template Crypt<n(), Decrypt, 16>(i, o);
        });
    } else {
        RunInLanes<6, 8>(in, out, blocks, [this](auto n, const uint8_t* i, uint8_t* o) {
            this->template Crypt<n(), Decrypt, 12>(i, o);
        });
    }
}

void TCF_cast128::EncryptBlock(const uint8_t* in, uint8_t* out) {
    RequireInitialized();
    Run<false>(in, out, 1);
}

void TCF_cast128::DecryptBlock(const uint8_t* in, uint8_t* out) {
    RequireInitialized();
    Run<true>(in, out, 1);
}

void TCF_cast128::EncryptBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks) {
    RequireInitialized();
    Run<false>(in, out, blocks);
}

void TCF_cast128::DecryptBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks) {
    RequireInitialized();
    Run<true>(in, out, blocks);
}

}  // namespace vorrel
