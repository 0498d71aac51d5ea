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
