// MISTY1 key schedule and block functions exactly as RFC 2994 gives them.
#include "ciphers/Misty1.h"

#include <algorithm>

#include "ciphers/Misty1Tables.h"
#include "framework/AlgorithmIds.h"
#include "framework/Helpers.h"
#include "framework/Lanes.h"
#include "framework/Registry.h"

namespace vorrel {

namespace {

// RFC 2994 example data: one key, two blocks.
constexpr TCF_knownanswer kKnownAnswers[] = {
    {128, "00112233445566778899aabbccddeeff", "0123456789abcdef", "8b1da5f56ab3d07c"},
    {128, "00112233445566778899aabbccddeeff", "fedcba9876543210", "04b68240b13be95d"},
};

}  // namespace

constinit const TCF_cipherclass TCF_misty1::Class =
    CipherClassOf<TCF_misty1>(idMisty1, "Misty1", 128, 64, kKnownAnswers);

namespace {

// Subkey indexes wrap modulo 8; ek[0..7] are K1..K8 and ek[8..15] are K'1..K'8.
constexpr uint32_t K(const uint32_t* ek, unsigned i) noexcept { return ek[i & 7]; }
// The wrap comes before the offset of 8, so a large index stays within the primed half.
constexpr uint32_t KPrime(const uint32_t* ek, unsigned i) noexcept { return ek[8 + (i & 7)]; }

// RFC 2994 FI: a 9-bit and a 7-bit half, three lookups and no branch.
inline uint32_t FI(uint32_t x, uint32_t k) noexcept {
    // x must fit 16 bits, or x >> 7 would index past 511, the largest 9-bit value.
    uint32_t d9 = x >> 7;
    uint32_t d7 = x & 0x7F;
    d9 = detail::Misty1S9[d9] ^ d7;
    // d9 is two bits wider than d7, so the mask drops its top bits and keeps d7 a 7-bit value.
    d7 = (detail::Misty1S7[d7] ^ d9) & 0x7F;
    // The subkey is split the other way round from x: its top seven bits go to d7 and its low nine
    // to d9. For k = 0xABCD that is 0x55 and 0x1CD.
    d7 ^= k >> 9;
    d9 ^= k & 0x1FF;
    d9 = detail::Misty1S9[d9] ^ d7;
    // The 7-bit half ends up on top, so the result is again a 16-bit value that FO can feed into
    // the next FI.
    return (d7 << 9) | d9;
}

// Round r picks seven subkeys by fixed offsets from r, and the accessors wrap them. For r = 7 the
// K indexes are 7, 1, 6 and 3, and the KPrime indexes are 4, 0 and 2. FO needs no inverse, because
// both directions only XOR its result into the other half.
inline uint32_t FO(uint32_t x, unsigned r, const uint32_t* ek) noexcept {
    uint32_t t0 = x >> 16;
    uint32_t t1 = x & 0xFFFF;
    t0 = FI(t0 ^ K(ek, r), KPrime(ek, r + 5)) ^ t1;
    t1 = FI(t1 ^ K(ek, r + 2), KPrime(ek, r + 1)) ^ t0;
    t0 = FI(t0 ^ K(ek, r + 7), KPrime(ek, r + 3)) ^ t1;
    t1 ^= K(ek, r + 4);
    return (t1 << 16) | t0;
}

// Each half is changed by a mask of the other, which keeps the layer invertible. The parity of m
// selects which subkey half feeds the AND and which the OR; m runs from 0 to 9, so c is at most 4.
inline uint32_t FL(uint32_t x, unsigned m, const uint32_t* ek) noexcept {
    uint32_t d0 = x >> 16;
    uint32_t d1 = x & 0xFFFF;
    const unsigned c = m / 2;
    if (m % 2 == 0) {
        d1 ^= d0 & K(ek, c);
        d0 ^= d1 | KPrime(ek, c + 6);
    } else {
        d1 ^= d0 & KPrime(ek, c + 2);
        d0 ^= d1 | K(ek, c + 4);
    }
    return (d0 << 16) | d1;
}

// Undoes FL for the same m by running its two steps backwards. d0 goes first because FL changed it
// last, using the d1 that is still at hand here.
inline uint32_t FLINV(uint32_t x, unsigned m, const uint32_t* ek) noexcept {
    uint32_t d0 = x >> 16;
    uint32_t d1 = x & 0xFFFF;
    const unsigned c = m / 2;
    if (m % 2 == 0) {
        d0 ^= d1 | KPrime(ek, c + 6);
        d1 ^= d0 & K(ek, c);
    } else {
        d0 ^= d1 | K(ek, c + 4);
        d1 ^= d0 & KPrime(ek, c + 2);
    }
    return (d0 << 16) | d1;
}

}  // namespace

void TCF_misty1::Init(const uint8_t* key, int32_t size, const uint8_t* init_vector) {
    TCF_blockcipher::Init(key, size, init_vector);
    // Short keys are zero padded to 16 bytes, never repeated; a trailing half byte is dropped.
    uint8_t buffer[16] = {};
    // The copy needs size / 8 to be at most 16, which is the 128-bit maximum key.
    std::copy_n(key, size / 8, buffer);
    for (std::size_t i = 0; i < 8; ++i) ExpandedKey[i] = LoadBE16(buffer + 2 * i);
    // The primed words need all eight plain words loaded first, since the last one wraps round:
    // ExpandedKey[15] is FI(ExpandedKey[7], ExpandedKey[0]).
    for (std::size_t i = 0; i < 8; ++i) ExpandedKey[8 + i] = FI(ExpandedKey[i], ExpandedKey[(i + 1) % 8]);
    SecureWipe(buffer, sizeof(buffer));
    ApplyVectorRule(init_vector);
}

void TCF_misty1::Wipe() noexcept {
    ExpandedKey.Fill(0x00);
    TCF_blockcipher::Wipe();
}

// N blocks side by side: FL layers before every pair of rounds and at the end (RFC 2994 section 2.1).
template <std::size_t N>
void TCF_misty1::EncryptLanes(const uint8_t* in, uint8_t* out) const noexcept {
    const uint32_t* ek = ExpandedKey.Data();
    uint32_t d0[N], d1[N];
    // Every lane is loaded before anything is stored, so out may be the same buffer as in.
    for (std::size_t j = 0; j < N; ++j) {
        d0[j] = LoadBE32(in + 8 * j);
        d1[j] = LoadBE32(in + 8 * j + 4);
    }
    VORREL_UNROLL
    for (unsigned r = 0; r < 8; r += 2) {
        for (std::size_t j = 0; j < N; ++j) {
            d0[j] = FL(d0[j], r, ek);
            d1[j] = FL(d1[j], r + 1, ek);
            // This FO takes d0 after its FL layer, so decryption has to remove the FO before it
            // inverts that layer.
            d1[j] ^= FO(d0[j], r, ek);
        }
        for (std::size_t j = 0; j < N; ++j) d0[j] ^= FO(d1[j], r + 1, ek);
    }
    for (std::size_t j = 0; j < N; ++j) {
        // The halves leave swapped, d1 first, with FL indexes 9 and 8 following the 0 to 7 used in
        // the loop.
        StoreBE32(out + 8 * j, FL(d1[j], 9, ek));
        StoreBE32(out + 8 * j + 4, FL(d0[j], 8, ek));
    }
}

template <std::size_t N>
void TCF_misty1::DecryptLanes(const uint8_t* in, uint8_t* out) const noexcept {
    const uint32_t* ek = ExpandedKey.Data();
    uint32_t d0[N], d1[N];
    for (std::size_t j = 0; j < N; ++j) {
        // The first ciphertext word is d1, because encryption stored the halves swapped.
        d1[j] = FLINV(LoadBE32(in + 8 * j), 9, ek);
        d0[j] = FLINV(LoadBE32(in + 8 * j + 4), 8, ek);
    }
    VORREL_UNROLL
    for (unsigned k = 0; k < 4; ++k) {
        // r takes the values 6, 4, 2, 0, the encryption pairs in reverse.
        const unsigned r = 6 - 2 * k;
        for (std::size_t j = 0; j < N; ++j) d0[j] ^= FO(d1[j], r + 1, ek);
        for (std::size_t j = 0; j < N; ++j) {
            // d0 must still hold its value from after FL here; inverting it first would give FO a
            // different input from the one encryption used.
            d1[j] ^= FO(d0[j], r, ek);
            d0[j] = FLINV(d0[j], r, ek);
            d1[j] = FLINV(d1[j], r + 1, ek);
        }
    }
    for (std::size_t j = 0; j < N; ++j) {
        StoreBE32(out + 8 * j, d0[j]);
        StoreBE32(out + 8 * j + 4, d1[j]);
    }
}

void TCF_misty1::EncryptBlock(const uint8_t* in, uint8_t* out) {
    RequireInitialized();
    EncryptLanes<1>(in, out);
}

void TCF_misty1::DecryptBlock(const uint8_t* in, uint8_t* out) {
    RequireInitialized();
    DecryptLanes<1>(in, out);
}

// Four blocks at a time fill the gaps of one block's dependent S-box lookups.
void TCF_misty1::EncryptBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks) {
    RequireInitialized();
    // n carries the lane count in its type, so n() can serve as a template argument.
    RunInLanes<4, 8>(in, out, blocks, [this](auto n, const uint8_t* i, uint8_t* o) { EncryptLanes<n()>(i, o); });
}

void TCF_misty1::DecryptBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks) {
    RequireInitialized();
    RunInLanes<4, 8>(in, out, blocks, [this](auto n, const uint8_t* i, uint8_t* o) { DecryptLanes<n()>(i, o); });
}

}  // namespace vorrel
