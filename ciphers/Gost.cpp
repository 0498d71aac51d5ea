// GOST 28147-89 key schedule and block functions, key and block read as little-endian 32-bit words.
#include "ciphers/Gost.h"

#include <algorithm>

#include "ciphers/GostTables.h"
#include "framework/Helpers.h"
#include "framework/Registry.h"

namespace vorrel {
namespace {

// Substitution by k1..k8 and the 11-bit rotation, folded into four byte lookups.
inline uint32_t F(uint32_t x) noexcept {
    const auto& t = detail::GostSBoxTables;
    return t[3][Byte3(x)] ^ t[2][Byte2(x)] ^ t[1][Byte1(x)] ^ t[0][Byte0(x)];
}

// Eight rounds with the key words K0..K7; the halves alternate instead of swapping.
inline void KeyOrderUp(uint32_t& n1, uint32_t& n2, const uint32_t* k) noexcept {
    n2 ^= F(n1 + k[0]);  n1 ^= F(n2 + k[1]);
    n2 ^= F(n1 + k[2]);  n1 ^= F(n2 + k[3]);
    n2 ^= F(n1 + k[4]);  n1 ^= F(n2 + k[5]);
    n2 ^= F(n1 + k[6]);  n1 ^= F(n2 + k[7]);
}

// Eight rounds with the key words K7..K0.
inline void KeyOrderDown(uint32_t& n1, uint32_t& n2, const uint32_t* k) noexcept {
    n2 ^= F(n1 + k[7]);  n1 ^= F(n2 + k[6]);
    n2 ^= F(n1 + k[5]);  n1 ^= F(n2 + k[4]);
    n2 ^= F(n1 + k[3]);  n1 ^= F(n2 + k[2]);
    n2 ^= F(n1 + k[1]);  n1 ^= F(n2 + k[0]);
}

}  // namespace

void TCF_gost::Init(const uint8_t* key, int32_t size, const uint8_t* init_vector) {
    TCF_blockcipher::Init(key, size, init_vector);
    // Short keys are zero padded to 32 bytes, never repeated; a trailing half byte is dropped.
    uint8_t buffer[32] = {};
    std::copy_n(key, size / 8, buffer);
    for (std::size_t i = 0; i < 8; ++i) KeyWords[i] = LoadLE32(buffer + 4 * i);
    SecureWipe(buffer, sizeof(buffer));
    ApplyVectorRule(init_vector);
}

void TCF_gost::Wipe() noexcept {
    KeyWords.Fill(0x00);
    TCF_blockcipher::Wipe();
}

// Simple-substitution encryption: K0..K7 three times, then K7..K0.
void TCF_gost::EncryptBlock(const uint8_t* in, uint8_t* out) {
    RequireInitialized();
    uint32_t n1 = LoadLE32(in), n2 = LoadLE32(in + 4);
    const uint32_t* k = KeyWords.Data();
    KeyOrderUp(n1, n2, k);
    KeyOrderUp(n1, n2, k);
    KeyOrderUp(n1, n2, k);
    KeyOrderDown(n1, n2, k);
    StoreLE32(out, n2);
    StoreLE32(out + 4, n1);
}

// Decryption runs the key order backwards: K0..K7 once, then K7..K0 three times.
void TCF_gost::DecryptBlock(const uint8_t* in, uint8_t* out) {
    RequireInitialized();
    uint32_t n1 = LoadLE32(in), n2 = LoadLE32(in + 4);
    const uint32_t* k = KeyWords.Data();
    KeyOrderUp(n1, n2, k);
    KeyOrderDown(n1, n2, k);
    KeyOrderDown(n1, n2, k);
    KeyOrderDown(n1, n2, k);
    StoreLE32(out, n2);
    StoreLE32(out + 4, n1);
}

bool TCF_gost::SelfTest() {
    // No answers for these S-boxes and byte order are published; these two were computed independently
    // by several implementations (the first two 256-bit records of the known-answer file gost.txt).
    struct Vector { uint8_t key[32], plain[8], cipher[8]; };
    static constexpr Vector kVectors[2] = {
        {{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
          0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F},
         {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF},
         {0x61, 0x9A, 0x8E, 0xD3, 0x20, 0x9C, 0x80, 0x3A}},
        {{0xBE, 0x5E, 0xC2, 0x00, 0x6C, 0xFF, 0x9D, 0xCF, 0x52, 0x35, 0x49, 0x59, 0xF1, 0xFF, 0x0C, 0xBF,
          0xE9, 0x50, 0x61, 0xB5, 0xA6, 0x48, 0xC1, 0x03, 0x87, 0x06, 0x9C, 0x25, 0x99, 0x7C, 0x06, 0x72},
         {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10},
         {0x21, 0x67, 0x78, 0x37, 0xD6, 0xF2, 0x53, 0xF9}}};
    auto cipher = CreateInstance<TCF_gost>();
    bool ok = true;
    for (const Vector& v : kVectors) {
        uint8_t block[8];
        cipher->Init(v.key, 256, nullptr);
        cipher->EncryptBlock(v.plain, block);
        ok = BytesEqual(block, v.cipher, 8) && ok;
        cipher->DecryptBlock(block, block);
        cipher->Wipe();
        ok = BytesEqual(block, v.plain, 8) && ok;
    }
    return ok;
}

}  // namespace vorrel
