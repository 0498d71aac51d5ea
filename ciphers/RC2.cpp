// RC2 key expansion and block functions as RFC 2268 describes them.
#include "ciphers/RC2.h"

#include <algorithm>

#include "ciphers/RC2Tables.h"
#include "framework/AlgorithmIds.h"
#include "framework/Helpers.h"
#include "framework/Lanes.h"
#include "framework/Registry.h"

namespace vorrel {

namespace {

// Two 128-bit-key answers at effective key length 1024; RFC 2268's own vectors use shorter lengths.
constexpr TCF_knownanswer kKnownAnswers[] = {
    {128, "88bca90e90875a7f0f79c384627bafb2", "0000000000000000", "db66015b97954a43"},
    {128, "000102030405060708090a0b0c0d0e0f", "0123456789abcdef", "1941c8408f6cef7a"},
};

}  // namespace

constinit const TCF_cipherclass TCF_rc2::Class = CipherClassOf<TCF_rc2>(idRC2, "RC2", 1024, 64, kKnownAnswers);

namespace {

constexpr uint16_t Add(uint16_t a, uint32_t b) noexcept { return static_cast<uint16_t>(a + b); }
constexpr uint16_t Sub(uint16_t a, uint32_t b) noexcept { return static_cast<uint16_t>(a - b); }
constexpr uint32_t Not(uint16_t a) noexcept { return uint32_t{a} ^ 0xFFFFU; }

// Mashing follows mixing rounds 4 and 10 (RFC 2268 section 3.3); decryption undoes it before 11 and 5.
constexpr bool MashesAfter(int round) noexcept { return round == 4 || round == 10; }

}  // namespace

void TCF_rc2::Init(const uint8_t* key, int32_t size, const uint8_t* init_vector) {
    TCF_blockcipher::Init(key, size, init_vector);
    const auto t = static_cast<std::size_t>(size / 8);
    if (t == 0) {  // 4 bits hold no whole key byte
        Wipe();
        throw Exception(kInvalidKeySize);
    }
    // RFC 2268 section 2 with T1 = 1024: T8 = 128 and TM = 0xFF, so the reduction touches only L[0].
    uint8_t l[128];
    std::copy_n(key, t, l);
    for (std::size_t i = t; i < 128; ++i) l[i] = detail::PiTable[static_cast<uint8_t>(l[i - 1] + l[i - t])];
    l[0] = detail::PiTable[l[0]];
    for (std::size_t i = 0; i < 64; ++i) KeyWords[i] = LoadLE16(l + 2 * i);
    SecureWipe(l, sizeof(l));
    ApplyVectorRule(init_vector);
}

void TCF_rc2::Wipe() noexcept {
    KeyWords.Fill(0x00);
    TCF_blockcipher::Wipe();
}

template <std::size_t N>
void TCF_rc2::EncryptLanes(const uint8_t* in, uint8_t* out) const noexcept {
    uint16_t r0[N], r1[N], r2[N], r3[N];
    for (std::size_t j = 0; j < N; ++j) {
        r0[j] = LoadLE16(in + 8 * j);
        r1[j] = LoadLE16(in + 8 * j + 2);
        r2[j] = LoadLE16(in + 8 * j + 4);
        r3[j] = LoadLE16(in + 8 * j + 6);
    }
    const uint16_t* k = KeyWords.Data();
    VORREL_UNROLL
    for (int round = 0; round < 16; ++round, k += 4) {
        for (std::size_t j = 0; j < N; ++j) {
            r0[j] = RotateLeft16(Add(r0[j], k[0] + (r3[j] & r2[j]) + (Not(r3[j]) & r1[j])), 1);
            r1[j] = RotateLeft16(Add(r1[j], k[1] + (r0[j] & r3[j]) + (Not(r0[j]) & r2[j])), 2);
            r2[j] = RotateLeft16(Add(r2[j], k[2] + (r1[j] & r0[j]) + (Not(r1[j]) & r3[j])), 3);
            r3[j] = RotateLeft16(Add(r3[j], k[3] + (r2[j] & r1[j]) + (Not(r2[j]) & r0[j])), 5);
        }
        if (MashesAfter(round)) {
            for (std::size_t j = 0; j < N; ++j) {
                r0[j] = Add(r0[j], KeyWords[r3[j] & 63]);
                r1[j] = Add(r1[j], KeyWords[r0[j] & 63]);
                r2[j] = Add(r2[j], KeyWords[r1[j] & 63]);
                r3[j] = Add(r3[j], KeyWords[r2[j] & 63]);
            }
        }
    }
    for (std::size_t j = 0; j < N; ++j) {
        StoreLE16(out + 8 * j, r0[j]);
        StoreLE16(out + 8 * j + 2, r1[j]);
        StoreLE16(out + 8 * j + 4, r2[j]);
        StoreLE16(out + 8 * j + 6, r3[j]);
    }
}

template <std::size_t N>
void TCF_rc2::DecryptLanes(const uint8_t* in, uint8_t* out) const noexcept {
    uint16_t r0[N], r1[N], r2[N], r3[N];
    for (std::size_t j = 0; j < N; ++j) {
        r0[j] = LoadLE16(in + 8 * j);
        r1[j] = LoadLE16(in + 8 * j + 2);
        r2[j] = LoadLE16(in + 8 * j + 4);
        r3[j] = LoadLE16(in + 8 * j + 6);
    }
    const uint16_t* k = KeyWords.Data() + 60;
    VORREL_UNROLL
    for (int round = 15; round >= 0; --round, k -= 4) {
        for (std::size_t j = 0; j < N; ++j) {
            r3[j] = Sub(RotateRight16(r3[j], 5), k[3] + (r2[j] & r1[j]) + (Not(r2[j]) & r0[j]));
            r2[j] = Sub(RotateRight16(r2[j], 3), k[2] + (r1[j] & r0[j]) + (Not(r1[j]) & r3[j]));
            r1[j] = Sub(RotateRight16(r1[j], 2), k[1] + (r0[j] & r3[j]) + (Not(r0[j]) & r2[j]));
            r0[j] = Sub(RotateRight16(r0[j], 1), k[0] + (r3[j] & r2[j]) + (Not(r3[j]) & r1[j]));
        }
        if (MashesAfter(round - 1)) {
            for (std::size_t j = 0; j < N; ++j) {
                r3[j] = Sub(r3[j], KeyWords[r2[j] & 63]);
                r2[j] = Sub(r2[j], KeyWords[r1[j] & 63]);
                r1[j] = Sub(r1[j], KeyWords[r0[j] & 63]);
                r0[j] = Sub(r0[j], KeyWords[r3[j] & 63]);
            }
        }
    }
    for (std::size_t j = 0; j < N; ++j) {
        StoreLE16(out + 8 * j, r0[j]);
        StoreLE16(out + 8 * j + 2, r1[j]);
        StoreLE16(out + 8 * j + 4, r2[j]);
        StoreLE16(out + 8 * j + 6, r3[j]);
    }
}

void TCF_rc2::EncryptBlock(const uint8_t* in, uint8_t* out) {
    RequireInitialized();
    EncryptLanes<1>(in, out);
}

void TCF_rc2::DecryptBlock(const uint8_t* in, uint8_t* out) {
    RequireInitialized();
    DecryptLanes<1>(in, out);
}

// Two blocks at a time: each mix step waits on the one before, and more would spill the 16-bit words.
void TCF_rc2::EncryptBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks) {
    RequireInitialized();
    RunInLanes<2, 8>(in, out, blocks, [this](auto n, const uint8_t* i, uint8_t* o) { EncryptLanes<n()>(i, o); });
}

void TCF_rc2::DecryptBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks) {
    RequireInitialized();
    RunInLanes<2, 8>(in, out, blocks, [this](auto n, const uint8_t* i, uint8_t* o) { DecryptLanes<n()>(i, o); });
}

}  // namespace vorrel
