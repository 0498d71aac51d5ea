// Blowfish key schedule and block functions as Schneier published them.
#include "ciphers/Blowfish.h"

#include <algorithm>

#include "ciphers/BlowfishTables.h"
#include "framework/AlgorithmIds.h"
#include "framework/Helpers.h"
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
    std::copy(detail::InitialSBoxes.begin(), detail::InitialSBoxes.end(), SBoxes.begin());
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
        SBoxes[i] = LoadBE32(block);
        SBoxes[i + 1] = LoadBE32(block + 4);
    }
    SecureWipe(block, sizeof(block));
    ApplyVectorRule(init_vector);
}

void TCF_blowfish::Wipe() noexcept {
    SBoxes.Fill(0xFF);
    PArray.Fill(0xFF);
    TCF_blockcipher::Wipe();
}

template <std::size_t N, bool Decrypt>
void TCF_blowfish::Crypt(const uint8_t* in, uint8_t* out) const noexcept {
    const uint32_t* p = PArray.Data();
    auto key = [p](std::size_t i) { return p[Decrypt ? 17 - i : i]; };
    uint32_t l[N], r[N];
    for (std::size_t j = 0; j < N; ++j) {
        l[j] = LoadBE32(in + 8 * j) ^ key(0);
        r[j] = LoadBE32(in + 8 * j + 4);
    }
    VORREL_UNROLL
    for (std::size_t i = 1; i < 17; i += 2) {
        for (std::size_t j = 0; j < N; ++j) r[j] ^= F(l[j]) ^ key(i);
        for (std::size_t j = 0; j < N; ++j) l[j] ^= F(r[j]) ^ key(i + 1);
    }
    for (std::size_t j = 0; j < N; ++j) {
        StoreBE32(out + 8 * j, r[j] ^ key(17));
        StoreBE32(out + 8 * j + 4, l[j]);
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

// Four blocks at a time hide the S-box load latency of one block's rounds.
void TCF_blowfish::EncryptBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks) {
    RequireInitialized();
    RunInLanes<4, 8>(in, out, blocks, [this](auto n, const uint8_t* i, uint8_t* o) { Crypt<n(), false>(i, o); });
}

void TCF_blowfish::DecryptBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks) {
    RequireInitialized();
    RunInLanes<4, 8>(in, out, blocks, [this](auto n, const uint8_t* i, uint8_t* o) { Crypt<n(), true>(i, o); });
}

}  // namespace vorrel
