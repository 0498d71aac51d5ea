// RC2 key expansion and block functions as RFC 2268 describes them.
#include "ciphers/RC2.h"

#include <algorithm>

#include "ciphers/RC2Tables.h"
#include "framework/Helpers.h"
#include "framework/Registry.h"

namespace vorrel {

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

void TCF_rc2::EncryptBlock(const uint8_t* in, uint8_t* out) {
    RequireInitialized();
    uint16_t r0 = LoadLE16(in), r1 = LoadLE16(in + 2), r2 = LoadLE16(in + 4), r3 = LoadLE16(in + 6);
    const uint16_t* k = KeyWords.Data();
    for (int round = 0; round < 16; ++round, k += 4) {
        r0 = RotateLeft16(Add(r0, k[0] + (r3 & r2) + (Not(r3) & r1)), 1);
        r1 = RotateLeft16(Add(r1, k[1] + (r0 & r3) + (Not(r0) & r2)), 2);
        r2 = RotateLeft16(Add(r2, k[2] + (r1 & r0) + (Not(r1) & r3)), 3);
        r3 = RotateLeft16(Add(r3, k[3] + (r2 & r1) + (Not(r2) & r0)), 5);
        if (MashesAfter(round)) {
            r0 = Add(r0, KeyWords[r3 & 63]);
            r1 = Add(r1, KeyWords[r0 & 63]);
            r2 = Add(r2, KeyWords[r1 & 63]);
            r3 = Add(r3, KeyWords[r2 & 63]);
        }
    }
    StoreLE16(out, r0);
    StoreLE16(out + 2, r1);
    StoreLE16(out + 4, r2);
    StoreLE16(out + 6, r3);
}

void TCF_rc2::DecryptBlock(const uint8_t* in, uint8_t* out) {
    RequireInitialized();
    uint16_t r0 = LoadLE16(in), r1 = LoadLE16(in + 2), r2 = LoadLE16(in + 4), r3 = LoadLE16(in + 6);
    const uint16_t* k = KeyWords.Data() + 60;
    for (int round = 15; round >= 0; --round, k -= 4) {
        r3 = Sub(RotateRight16(r3, 5), k[3] + (r2 & r1) + (Not(r2) & r0));
        r2 = Sub(RotateRight16(r2, 3), k[2] + (r1 & r0) + (Not(r1) & r3));
        r1 = Sub(RotateRight16(r1, 2), k[1] + (r0 & r3) + (Not(r0) & r2));
        r0 = Sub(RotateRight16(r0, 1), k[0] + (r3 & r2) + (Not(r3) & r1));
        if (MashesAfter(round - 1)) {
            r3 = Sub(r3, KeyWords[r2 & 63]);
            r2 = Sub(r2, KeyWords[r1 & 63]);
            r1 = Sub(r1, KeyWords[r0 & 63]);
            r0 = Sub(r0, KeyWords[r3 & 63]);
        }
    }
    StoreLE16(out, r0);
    StoreLE16(out + 2, r1);
    StoreLE16(out + 4, r2);
    StoreLE16(out + 6, r3);
}

bool TCF_rc2::SelfTest() {
    // Two 128-bit-key answers at effective key length 1024; RFC 2268's own vectors use shorter lengths.
    struct Vector { uint8_t key[16], plain[8], cipher[8]; };
    static constexpr Vector kVectors[2] = {
        {{0x88, 0xBC, 0xA9, 0x0E, 0x90, 0x87, 0x5A, 0x7F, 0x0F, 0x79, 0xC3, 0x84, 0x62, 0x7B, 0xAF, 0xB2},
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
         {0xDB, 0x66, 0x01, 0x5B, 0x97, 0x95, 0x4A, 0x43}},
        {{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F},
         {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF},
         {0x19, 0x41, 0xC8, 0x40, 0x8F, 0x6C, 0xEF, 0x7A}}};
    auto cipher = CreateInstance<TCF_rc2>();
    bool ok = true;
    for (const Vector& v : kVectors) {
        uint8_t block[8];
        cipher->Init(v.key, 128, nullptr);
        cipher->EncryptBlock(v.plain, block);
        ok = BytesEqual(block, v.cipher, 8) && ok;
        cipher->DecryptBlock(block, block);
        ok = BytesEqual(block, v.plain, 8) && ok;
        cipher->Wipe();
    }
    return ok;
}

}  // namespace vorrel
