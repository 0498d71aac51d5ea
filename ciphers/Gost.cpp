// GOST 28147-89 key schedule and block functions, key and block read as little-endian 32-bit words.
#include "ciphers/Gost.h"

#include <algorithm>

#include "ciphers/GostTables.h"
#include "framework/AlgorithmIds.h"
#include "framework/Helpers.h"
#include "framework/Registry.h"

namespace vorrel {

namespace {

// No answers for these S-boxes and byte order are published; these two were computed independently
// by several implementations (the first two 256-bit records of the known-answer file gost.txt).
constexpr TCF_knownanswer kKnownAnswers[] = {
    {256, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "0123456789abcdef", "619a8ed3209c803a"},
    {256, "be5ec2006cff9dcf52354959f1ff0cbfe95061b5a648c10387069c25997c0672", "fedcba9876543210", "21677837d6f253f9"},
};

}  // namespace

constinit const TCF_cipherclass TCF_gost::Class = CipherClassOf<TCF_gost>(idGost, "Gost", 256, 64, kKnownAnswers);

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

}  // namespace vorrel
