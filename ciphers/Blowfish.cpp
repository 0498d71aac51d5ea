// Blowfish key schedule and block functions as Schneier published them.
#include "ciphers/Blowfish.h"

#include <algorithm>

#include "ciphers/BlowfishTables.h"
#include "framework/Helpers.h"
#include "framework/Registry.h"

namespace vorrel {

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

void TCF_blowfish::EncryptBlock(const uint8_t* in, uint8_t* out) {
    RequireInitialized();
    uint32_t l = LoadBE32(in), r = LoadBE32(in + 4);
    const uint32_t* p = PArray.Data();
    l ^= p[0];
    r ^= F(l) ^ p[1];   l ^= F(r) ^ p[2];
    r ^= F(l) ^ p[3];   l ^= F(r) ^ p[4];
    r ^= F(l) ^ p[5];   l ^= F(r) ^ p[6];
    r ^= F(l) ^ p[7];   l ^= F(r) ^ p[8];
    r ^= F(l) ^ p[9];   l ^= F(r) ^ p[10];
    r ^= F(l) ^ p[11];  l ^= F(r) ^ p[12];
    r ^= F(l) ^ p[13];  l ^= F(r) ^ p[14];
    r ^= F(l) ^ p[15];  l ^= F(r) ^ p[16];
    r ^= p[17];
    StoreBE32(out, r);
    StoreBE32(out + 4, l);
}

void TCF_blowfish::DecryptBlock(const uint8_t* in, uint8_t* out) {
    RequireInitialized();
    uint32_t l = LoadBE32(in), r = LoadBE32(in + 4);
    const uint32_t* p = PArray.Data();
    l ^= p[17];
    r ^= F(l) ^ p[16];  l ^= F(r) ^ p[15];
    r ^= F(l) ^ p[14];  l ^= F(r) ^ p[13];
    r ^= F(l) ^ p[12];  l ^= F(r) ^ p[11];
    r ^= F(l) ^ p[10];  l ^= F(r) ^ p[9];
    r ^= F(l) ^ p[8];   l ^= F(r) ^ p[7];
    r ^= F(l) ^ p[6];   l ^= F(r) ^ p[5];
    r ^= F(l) ^ p[4];   l ^= F(r) ^ p[3];
    r ^= F(l) ^ p[2];   l ^= F(r) ^ p[1];
    r ^= p[0];
    StoreBE32(out, r);
    StoreBE32(out + 4, l);
}

bool TCF_blowfish::SelfTest() {
    // Eric Young's ECB test set, as published with Blowfish.
    struct Vector { uint8_t key[8], plain[8], cipher[8]; };
    static constexpr Vector kVectors[2] = {
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
         {0x4E, 0xF9, 0x97, 0x45, 0x61, 0x98, 0xDD, 0x78}},
        {{0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF},
         {0x0A, 0xCE, 0xAB, 0x0F, 0xC6, 0xA0, 0xA2, 0x8D}}};
    auto cipher = CreateInstance<TCF_blowfish>();
    bool ok = true;
    for (const Vector& v : kVectors) {
        uint8_t block[8];
        cipher->Init(v.key, 64, nullptr);
        cipher->EncryptBlock(v.plain, block);
        ok = BytesEqual(block, v.cipher, 8) && ok;
        cipher->Reset();
        cipher->DecryptBlock(block, block);
        ok = BytesEqual(block, v.plain, 8) && ok;
        cipher->Wipe();
    }
    return ok;
}

}  // namespace vorrel
