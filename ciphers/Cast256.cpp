// CAST-256 key schedule and block functions as RFC 2612 defines them.
#include "ciphers/Cast256.h"

#include <algorithm>

#include "ciphers/CastTables.h"
#include "framework/AlgorithmIds.h"
#include "framework/Helpers.h"
#include "framework/Lanes.h"
#include "framework/Registry.h"

namespace vorrel {

namespace {

// The 128-, 192- and 256-bit keys of RFC 2612 Appendix B with a non-zero plaintext; the answers were
// computed with two independent CAST-256 implementations.
constexpr TCF_knownanswer kKnownAnswers[] = {
    {128, "2342bb9efa38542c0af75647f29f615d", "0123456789abcdeffedcba9876543210", "500a5bcad69db756b847fc0301b6e1ae"},
    {192, "2342bb9efa38542cbed0ac83940ac298bac77a7717942863", "0123456789abcdeffedcba9876543210",
     "3a54b84baefa0026e5d9e15826fe01ca"},
    {256, "2342bb9efa38542cbed0ac83940ac2988d7c47ce264908461cc1b5137ae6b604", "0123456789abcdeffedcba9876543210",
     "2c4469d33f285b1877ffe796249ea219"},
};

}  // namespace

constinit const TCF_cipherclass TCF_cast256::Class =
    CipherClassOf<TCF_cast256>(idCast256, "Cast256", 256, 128, kKnownAnswers);

namespace {

using detail::CastF1;
using detail::CastF2;
using detail::CastF3;

struct Block {
    uint32_t a, b, c, d;
};

// RFC 2612's forward quad-round Q(i); kr and km point at the four keys of quad-round i.
void Q(Block& x, const uint32_t* kr, const uint32_t* km) noexcept {
    x.c ^= CastF1(x.d, km[0], kr[0]);
    x.b ^= CastF2(x.c, km[1], kr[1]);
    x.a ^= CastF3(x.b, km[2], kr[2]);
    x.d ^= CastF1(x.a, km[3], kr[3]);
}

// RFC 2612's reverse quad-round QBAR(i): the steps of Q(i) in the opposite order.
void QBar(Block& x, const uint32_t* kr, const uint32_t* km) noexcept {
    x.d ^= CastF1(x.a, km[3], kr[3]);
    x.a ^= CastF3(x.b, km[2], kr[2]);
    x.b ^= CastF2(x.c, km[1], kr[1]);
    x.c ^= CastF1(x.d, km[0], kr[0]);
}

Block Load(const uint8_t* in) noexcept { return {LoadBE32(in), LoadBE32(in + 4), LoadBE32(in + 8), LoadBE32(in + 12)}; }

void Store(uint8_t* out, const Block& x) noexcept {
    StoreBE32(out, x.a);
    StoreBE32(out + 4, x.b);
    StoreBE32(out + 8, x.c);
    StoreBE32(out + 12, x.d);
}

struct Kappa {
    uint32_t a, b, c, d, e, f, g, h;
};

using ScheduleConstants = detail::Cast256ScheduleConstants;

// RFC 2612's forward octave W(i).
void Octave(Kappa& k, const ScheduleConstants& t) noexcept {
    k.g ^= CastF1(k.h, t.tm[0], t.tr[0]);
    k.f ^= CastF2(k.g, t.tm[1], t.tr[1]);
    k.e ^= CastF3(k.f, t.tm[2], t.tr[2]);
    k.d ^= CastF1(k.e, t.tm[3], t.tr[3]);
    k.c ^= CastF2(k.d, t.tm[4], t.tr[4]);
    k.b ^= CastF3(k.c, t.tm[5], t.tr[5]);
    k.a ^= CastF1(k.b, t.tm[6], t.tr[6]);
    k.h ^= CastF2(k.a, t.tm[7], t.tr[7]);
}

}  // namespace

void TCF_cast256::Init(const uint8_t* key, int32_t size, const uint8_t* init_vector) {
    TCF_blockcipher::Init(key, size, init_vector);
    const auto n = static_cast<std::size_t>(size / 8);

    uint8_t buffer[32] = {};  // RFC 2612 pads short keys on the right with zero bytes to 256 bits
    std::copy_n(key, n, buffer);
    Kappa k = {LoadBE32(buffer),      LoadBE32(buffer + 4),  LoadBE32(buffer + 8),  LoadBE32(buffer + 12),
               LoadBE32(buffer + 16), LoadBE32(buffer + 20), LoadBE32(buffer + 24), LoadBE32(buffer + 28)};
    ScheduleConstants t;
    for (std::size_t i = 0; i < 12; ++i) {
        t.Next();
        Octave(k, t);
        t.Next();
        Octave(k, t);
        RotationKeys[4 * i] = k.a & 31;
        RotationKeys[4 * i + 1] = k.c & 31;
        RotationKeys[4 * i + 2] = k.e & 31;
        RotationKeys[4 * i + 3] = k.g & 31;
        MaskingKeys[4 * i] = k.h;
        MaskingKeys[4 * i + 1] = k.f;
        MaskingKeys[4 * i + 2] = k.d;
        MaskingKeys[4 * i + 3] = k.b;
    }
    SecureFill(buffer, sizeof(buffer), 0xFF);
    SecureWipe(&k, sizeof(k));
    ApplyVectorRule(init_vector);
}

void TCF_cast256::Wipe() noexcept {
    RotationKeys.Fill(0xFF);
    MaskingKeys.Fill(0xFF);
    TCF_blockcipher::Wipe();
}

// Six forward quad-rounds, then six reverse ones (RFC 2612).
namespace {

// N blocks side by side. Encryption is Q(0)..Q(5), then QBAR(6)..QBAR(11); decryption runs the quad-rounds
// in reverse order, each direction swapped: Q(11)..Q(6), then QBAR(5)..QBAR(0).
template <std::size_t N, bool Decrypt>
void Lanes(const uint8_t* in, uint8_t* out, const uint32_t* kr, const uint32_t* km) noexcept {
    Block x[N];
    for (std::size_t j = 0; j < N; ++j) x[j] = Load(in + 16 * j);
    VORREL_UNROLL
    for (std::size_t q = 0; q < 12; ++q) {
        const std::size_t at = 4 * (Decrypt ? 11 - q : q);
        for (std::size_t j = 0; j < N; ++j) {
            if (q < 6) {
                Q(x[j], kr + at, km + at);
            } else {
                QBar(x[j], kr + at, km + at);
            }
        }
        for (Block& b : x) {
            PinLane(b.a);
            PinLane(b.b);
            PinLane(b.c);
            PinLane(b.d);
        }
    }
    for (std::size_t j = 0; j < N; ++j) Store(out + 16 * j, x[j]);
}

}  // namespace

// Two blocks at a time fill the gaps of one block's dependent lookups.
template <bool Decrypt>
void TCF_cast256::Run(const uint8_t* in, uint8_t* out, std::size_t blocks) const noexcept {
    const uint32_t* kr = RotationKeys.Data();
    const uint32_t* km = MaskingKeys.Data();
    RunInLanes<2, 16>(in, out, blocks,
                      [kr, km](auto n, const uint8_t* i, uint8_t* o) { Lanes<n(), Decrypt>(i, o, kr, km); });
}

void TCF_cast256::EncryptBlock(const uint8_t* in, uint8_t* out) {
    RequireInitialized();
    Run<false>(in, out, 1);
}

void TCF_cast256::DecryptBlock(const uint8_t* in, uint8_t* out) {
    RequireInitialized();
    Run<true>(in, out, 1);
}

void TCF_cast256::EncryptBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks) {
    RequireInitialized();
    Run<false>(in, out, blocks);
}

void TCF_cast256::DecryptBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks) {
    RequireInitialized();
    Run<true>(in, out, blocks);
}

}  // namespace vorrel
