// RC5-32/12 key schedule and block functions as Rivest published them.
#include "ciphers/RC5.h"

#include "ciphers/RC5KeySchedule.h"
#include "framework/AlgorithmIds.h"
#include "framework/Helpers.h"
#include "framework/Lanes.h"
#include "framework/Registry.h"

namespace vorrel {

namespace {

// The first two RC5-32/12/16 examples of Rivest's paper; the second's plaintext is the first's ciphertext.
constexpr TCF_knownanswer kKnownAnswers[] = {
    {128, "00000000000000000000000000000000", "0000000000000000", "21a5dbee154b8f6d"},
    {128, "915f4619be41b2516355a50110a9ce91", "21a5dbee154b8f6d", "f7c013ac5b2b8952"},
};

}  // namespace

constinit const TCF_cipherclass TCF_rc5::Class = CipherClassOf<TCF_rc5>(idRC5, "RC5", 2048, 64, kKnownAnswers);

namespace {

// Runs RC5 with 12 rounds on pairs of 32-bit little-endian words. Init mixes the key into a table
// that begins as compile-time constants, and the block functions then only read that table. Two of
// its words are added before the rounds and two more are used in each round. Decryption takes the
// same words in reverse, and the single-block and multi-block calls share one lane template per
// direction. Init must succeed before any block call.
constexpr std::size_t kRounds = 12;
// This gives 26 words. MixRC5Key takes one size for both tables, so a changed round count will not
// compile until KeyTable is resized too.
constexpr auto MagicTable = detail::MakeMagicTable<2 * kRounds + 2>();
// The second value shows the wrap modulo 2^32: 0xB7E15163 + 0x9E3779B9 is 0x15618CB1C, and the
// leading 1 is dropped.
static_assert(MagicTable[0] == 0xB7E15163U && MagicTable[1] == 0x5618CB1CU);

}  // namespace

void TCF_rc5::Init(const uint8_t* key, int32_t size, const uint8_t* init_vector) {
    TCF_blockcipher::Init(key, size, init_vector);
    const auto b = static_cast<std::size_t>(size / 8);
    if (b == 0) {  // 4 bits hold no whole key byte
        // Without this exit MixRC5Key would get zero key words and take a remainder by zero.
        Wipe();
        throw Exception(kInvalidKeySize);
    }
    // For a 16-byte key this makes 78 steps, three passes over the 26 table words, while the four
    // key words are cycled alongside.
    detail::MixRC5Key(key, b, MagicTable, KeyTable);
    ApplyVectorRule(init_vector);
}

void TCF_rc5::Wipe() noexcept {
    KeyTable.Fill(0xFF);
    TCF_blockcipher::Wipe();
}

// Rotation counts are whole data words; RotateLeft32 and RotateRight32 use their low five bits.
// LaneBarrier after each round keeps the lanes side by side in WebAssembly (a tenth faster there).
template <std::size_t N>
void TCF_rc5::EncryptLanes(const uint8_t* in, uint8_t* out) const noexcept {
    const uint32_t* s = KeyTable.Data();
    uint32_t a[N], b[N];
    for (std::size_t j = 0; j < N; ++j) {
        a[j] = LoadLE32(in + 8 * j) + s[0];
        b[j] = LoadLE32(in + 8 * j + 4) + s[1];
    }
    VORREL_UNROLL
    for (std::size_t i = 1; i <= kRounds; ++i) {
        for (std::size_t j = 0; j < N; ++j) a[j] = RotateLeft32(a[j] ^ b[j], b[j]) + s[2 * i];
        for (std::size_t j = 0; j < N; ++j) b[j] = RotateLeft32(b[j] ^ a[j], a[j]) + s[2 * i + 1];
        LaneBarrier(a, b);
    }
    for (std::size_t j = 0; j < N; ++j) {
        StoreLE32(out + 8 * j, a[j]);
        StoreLE32(out + 8 * j + 4, b[j]);
    }
}

template <std::size_t N>
void TCF_rc5::DecryptLanes(const uint8_t* in, uint8_t* out) const noexcept {
    const uint32_t* s = KeyTable.Data();
    uint32_t a[N], b[N];
    for (std::size_t j = 0; j < N; ++j) {
        a[j] = LoadLE32(in + 8 * j);
        b[j] = LoadLE32(in + 8 * j + 4);
    }
    VORREL_UNROLL
    for (std::size_t i = kRounds; i >= 1; --i) {
        for (std::size_t j = 0; j < N; ++j) b[j] = RotateRight32(b[j] - s[2 * i + 1], a[j]) ^ a[j];
        for (std::size_t j = 0; j < N; ++j) a[j] = RotateRight32(a[j] - s[2 * i], b[j]) ^ b[j];
        LaneBarrier(a, b);
    }
    for (std::size_t j = 0; j < N; ++j) {
        StoreLE32(out + 8 * j, a[j] - s[0]);
        StoreLE32(out + 8 * j + 4, b[j] - s[1]);
    }
}

void TCF_rc5::EncryptBlock(const uint8_t* in, uint8_t* out) {
    RequireInitialized();
    EncryptLanes<1>(in, out);
}

void TCF_rc5::DecryptBlock(const uint8_t* in, uint8_t* out) {
    RequireInitialized();
    DecryptLanes<1>(in, out);
}

// Four blocks at a time: each round waits on the rotation of the one before.
void TCF_rc5::EncryptBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks) {
    RequireInitialized();
    RunInLanes<4, 8>(in, out, blocks, [this](auto n, const uint8_t* i, uint8_t* o) { EncryptLanes<n()>(i, o); });
}

void TCF_rc5::DecryptBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks) {
    RequireInitialized();
    RunInLanes<4, 8>(in, out, blocks, [this](auto n, const uint8_t* i, uint8_t* o) { DecryptLanes<n()>(i, o); });
}

}  // namespace vorrel
