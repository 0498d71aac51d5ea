// GOST 28147-89 key schedule and block functions, key and block read as little-endian 32-bit words.
#include "ciphers/Gost.h"

#include <algorithm>

#include "ciphers/GostTables.h"
#include "framework/AlgorithmIds.h"
#include "framework/Helpers.h"
#include "framework/Lanes.h"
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

// Eight rounds on N blocks with the key words K0..K7 (Up) or K7..K0; the halves alternate instead of
// swapping, and the N blocks' rounds interleave so their table loads overlap.
template <std::size_t N, bool Up>
inline void EightRounds(uint32_t* n1, uint32_t* n2, const uint32_t* k) noexcept {
    VORREL_UNROLL
    for (std::size_t i = 0; i < 8; i += 2) {
        const uint32_t k0 = Up ? k[i] : k[7 - i];
        const uint32_t k1 = Up ? k[i + 1] : k[6 - i];
        for (std::size_t j = 0; j < N; ++j) n2[j] ^= F(n1[j] + k0);
        for (std::size_t j = 0; j < N; ++j) n1[j] ^= F(n2[j] + k1);
    }
}

// Encryption: K0..K7 three times, then K7..K0. Decryption runs the key order backwards: K0..K7 once, then
// K7..K0 three times.
template <std::size_t N, bool Decrypt>
void Crypt(const uint32_t* k, const uint8_t* in, uint8_t* out) noexcept {
    uint32_t n1[N], n2[N];
    for (std::size_t j = 0; j < N; ++j) {
        n1[j] = LoadLE32(in + 8 * j);
        n2[j] = LoadLE32(in + 8 * j + 4);
    }
    EightRounds<N, true>(n1, n2, k);
    EightRounds<N, !Decrypt>(n1, n2, k);
    EightRounds<N, !Decrypt>(n1, n2, k);
    EightRounds<N, false>(n1, n2, k);
    for (std::size_t j = 0; j < N; ++j) {
        StoreLE32(out + 8 * j, n2[j]);
        StoreLE32(out + 8 * j + 4, n1[j]);
    }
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

// Simple-substitution encryption and decryption, one block or four at a time.
void TCF_gost::EncryptBlock(const uint8_t* in, uint8_t* out) {
    RequireInitialized();
    Crypt<1, false>(KeyWords.Data(), in, out);
}

void TCF_gost::DecryptBlock(const uint8_t* in, uint8_t* out) {
    RequireInitialized();
    Crypt<1, true>(KeyWords.Data(), in, out);
}

void TCF_gost::EncryptBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks) {
    RequireInitialized();
    const uint32_t* k = KeyWords.Data();
    RunInLanes<4, 8>(in, out, blocks, [k](auto n, const uint8_t* i, uint8_t* o) { Crypt<n(), false>(k, i, o); });
}

void TCF_gost::DecryptBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks) {
    RequireInitialized();
    const uint32_t* k = KeyWords.Data();
    RunInLanes<4, 8>(in, out, blocks, [k](auto n, const uint8_t* i, uint8_t* o) { Crypt<n(), true>(k, i, o); });
}

}  // namespace vorrel
