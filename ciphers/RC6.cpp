// RC6-32/20 key schedule and block functions as published in the RC6 AES submission.
#include "ciphers/RC6.h"

#include "ciphers/RC5KeySchedule.h"
#include "framework/AlgorithmIds.h"
#include "framework/Helpers.h"
#include "framework/Registry.h"

namespace vorrel {

namespace {

// The non-zero-key 128-bit and 256-bit vectors published with RC6.
constexpr TCF_knownanswer kKnownAnswers[] = {
    {128, "0123456789abcdef0112233445566778", "02132435465768798a9bacbdcedfe0f1", "524e192f4715c6231f51f6367ea43f18"},
    {256, "0123456789abcdef0112233445566778899aabbccddeeff01032547698badcfe", "02132435465768798a9bacbdcedfe0f1",
     "c8241816f0d7e48920ad16a1674e5d48"},
};

}  // namespace

constinit const TCF_cipherclass TCF_rc6::Class = CipherClassOf<TCF_rc6>(idRC6, "RC6", 2048, 128, kKnownAnswers);

namespace {

constexpr std::size_t kRounds = 20;
constexpr auto MagicTable = detail::MakeMagicTable<2 * kRounds + 4>();
static_assert(MagicTable[0] == 0xB7E15163U && MagicTable[1] == 0x5618CB1CU);

// f(x) = x * (2x + 1) mod 2^32, rotated left by lg w = 5 (RC6 paper, section 2.2).
constexpr uint32_t F(uint32_t x) noexcept { return RotateLeft32(x * (2 * x + 1), 5); }

}  // namespace

void TCF_rc6::Init(const uint8_t* key, int32_t size, const uint8_t* init_vector) {
    TCF_blockcipher::Init(key, size, init_vector);
    const auto b = static_cast<std::size_t>(size / 8);
    if (b == 0) {  // 4 bits hold no whole key byte
        Wipe();
        throw Exception(kInvalidKeySize);
    }
    detail::MixRC5Key(key, b, MagicTable, KeyTable);
    ApplyVectorRule(init_vector);
}

void TCF_rc6::Wipe() noexcept {
    KeyTable.Fill(0xFF);
    TCF_blockcipher::Wipe();
}

// Rotation counts are whole data words; RotateLeft32 and RotateRight32 use their low five bits.
void TCF_rc6::EncryptBlock(const uint8_t* in, uint8_t* out) {
    RequireInitialized();
    const uint32_t* s = KeyTable.Data();
    uint32_t a = LoadLE32(in), b = LoadLE32(in + 4) + s[0], c = LoadLE32(in + 8), d = LoadLE32(in + 12) + s[1];
    for (std::size_t i = 1; i <= kRounds; ++i) {
        const uint32_t t = F(b), u = F(d);
        const uint32_t next_d = RotateLeft32(a ^ t, u) + s[2 * i];
        a = b;
        b = RotateLeft32(c ^ u, t) + s[2 * i + 1];
        c = d;
        d = next_d;
    }
    StoreLE32(out, a + s[42]);
    StoreLE32(out + 4, b);
    StoreLE32(out + 8, c + s[43]);
    StoreLE32(out + 12, d);
}

void TCF_rc6::DecryptBlock(const uint8_t* in, uint8_t* out) {
    RequireInitialized();
    const uint32_t* s = KeyTable.Data();
    uint32_t a = LoadLE32(in) - s[42], b = LoadLE32(in + 4), c = LoadLE32(in + 8) - s[43], d = LoadLE32(in + 12);
    for (std::size_t i = kRounds; i >= 1; --i) {
        // Undo (A, B, C, D) = (B, C, D, A), then the two half-round updates.
        const uint32_t old_a = d, old_c = b;
        d = c;
        b = a;
        const uint32_t t = F(b), u = F(d);
        c = RotateRight32(old_c - s[2 * i + 1], t) ^ u;
        a = RotateRight32(old_a - s[2 * i], u) ^ t;
    }
    StoreLE32(out, a);
    StoreLE32(out + 4, b - s[0]);
    StoreLE32(out + 8, c);
    StoreLE32(out + 12, d - s[1]);
}

}  // namespace vorrel
