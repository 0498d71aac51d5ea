// Blowfish key schedule and block functions as Schneier published them.
#include "ciphers/Blowfish.h"

#include <algorithm>
#include <bit>

#include "ciphers/BlowfishTables.h"
#include "framework/AlgorithmIds.h"
#include "framework/Helpers.h"
#include "framework/Lanes.h"
#include "framework/Registry.h"

namespace vorrel {

namespace {

// Eric Young's ECB test set, as published with Blowfish.
constexpr TCF_knownanswer kKnownAnswers[] = {
    {64, "0000000000000000", "0000000000000000", "4ef997456198dd78"},
    {64, "fedcba9876543210", "0123456789abcdef", "0aceab0fc6a0a28d"},
};

}  // namespace

constinit const TCF_cipherclass TCF_blowfish::Class =
    CipherClassOf<TCF_blowfish>(idBlowfish, "Blowfish", 448, 64, kKnownAnswers);

void TCF_blowfish::Init(const uint8_t* key, int32_t size, const uint8_t* init_vector) {
    TCF_blockcipher::Init(key, size, init_vector);
    const auto n = static_cast<std::size_t>(size / 8);
    if (n == 0) {  // 4 bits hold no whole key byte
        Wipe();
        throw Exception(kInvalidKeySize);
    }
    for (std::size_t box = 0; box < 4; ++box)
        std::copy_n(detail::InitialSBoxes.begin() + 256 * box, 256, SBoxes.begin() + 256 * Slot(box));
    std::copy(detail::InitialPArray.begin(), detail::InitialPArray.end(), PArray.begin());

    std::size_t j = 0;
    for (std::size_t i = 0; i < 18; ++i) {
        uint32_t word = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            word = (word << 8) | key[j];
            j = (j + 1) % n;
        }
        PArray[i] ^= word;
    }

    uint8_t block[8] = {};
    for (std::size_t i = 0; i < 18; i += 2) {
        EncryptBlock(block, block);
        PArray[i] = LoadBE32(block);
        PArray[i + 1] = LoadBE32(block + 4);
    }
    for (std::size_t i = 0; i < 1024; i += 2) {
        EncryptBlock(block, block);
        uint32_t* entry = SBoxes.Data() + 256 * Slot(i / 256) + i % 256;
        entry[0] = LoadBE32(block);
        entry[1] = LoadBE32(block + 4);
    }
    SecureWipe(block, sizeof(block));
    ApplyVectorRule(init_vector);
}

void TCF_blowfish::Wipe() noexcept {
    SBoxes.Fill(0xFF);
    PArray.Fill(0xFF);
    TCF_blockcipher::Wipe();
}

// Each block lives in one 64-bit word, the half F reads in the low 32 bits. Two 16-bit rotations bring its
// bytes to the bottom in pairs (two byte extractions each) and together exchange the halves, so the
// Feistel swap costs nothing; F then goes into the other half, now low. In WebAssembly the words live in
// memory (LaneValues), and F reads its bytes from there.
template <std::size_t N, bool Decrypt>
void TCF_blowfish::Crypt(const uint8_t* in, uint8_t* out) const noexcept {
    const uint32_t* p = PArray.Data();
    const uint32_t* s = SBoxes.Data();
    const uint32_t* s1 = s + 256 * Slot(0);
    const uint32_t* s2 = s + 256 * Slot(1);
    const uint32_t* s3 = s + 256 * Slot(2);
    const uint32_t* s4 = s + 256 * Slot(3);
    auto key = [p](std::size_t i) { return uint64_t{p[Decrypt ? 17 - i : i]}; };
    auto f = [=](std::size_t b0, std::size_t b1, std::size_t b2, std::size_t b3) {
        return uint64_t{((s1[b3] + s2[b2]) ^ s3[b1]) + s4[b0]};
    };
    LaneValues<uint64_t, N> v;
    for (std::size_t j = 0; j < N; ++j)
        v.Set(j, (uint64_t{LoadBE32(in + 8 * j + 4)} << 32) | (LoadBE32(in + 8 * j) ^ key(0)));
    VORREL_UNROLL
    for (std::size_t i = 1; i < 17; ++i) {
        for (std::size_t j = 0; j < N; ++j) {
#if defined(__EMSCRIPTEN__)
            v.Set(j, std::rotr(v[j], 32) ^ (f(v.Byte(j, 0), v.Byte(j, 1), v.Byte(j, 2), v.Byte(j, 3)) ^ key(i)));
#else
            uint64_t x = v[j];
            const std::size_t b0 = x & 0xFF, b1 = (x >> 8) & 0xFF;
            x = std::rotr(x, 16);
            const std::size_t b2 = x & 0xFF, b3 = (x >> 8) & 0xFF;
            x = std::rotr(x, 16);
            v.Set(j, x ^ (f(b0, b1, b2, b3) ^ key(i)));
#endif
        }
    }
    for (std::size_t j = 0; j < N; ++j) {
        StoreBE32(out + 8 * j, static_cast<uint32_t>(v[j] >> 32) ^ static_cast<uint32_t>(key(17)));
        StoreBE32(out + 8 * j + 4, static_cast<uint32_t>(v[j]));
    }
}

void TCF_blowfish::EncryptBlock(const uint8_t* in, uint8_t* out) {
    RequireInitialized();
    Crypt<1, false>(in, out);
}

void TCF_blowfish::DecryptBlock(const uint8_t* in, uint8_t* out) {
    RequireInitialized();
    Crypt<1, true>(in, out);
}

// Eight blocks at a time hide the S-box load latency of one block's rounds (four leave it partly exposed).
void TCF_blowfish::EncryptBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks) {
    RequireInitialized();
    RunInLanes<8, 8>(in, out, blocks, [this](auto n, const uint8_t* i, uint8_t* o) { Crypt<n(), false>(i, o); });
}

void TCF_blowfish::DecryptBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks) {
    RequireInitialized();
    RunInLanes<8, 8>(in, out, blocks, [this](auto n, const uint8_t* i, uint8_t* o) { Crypt<n(), true>(i, o); });
}

}  // namespace vorrel
