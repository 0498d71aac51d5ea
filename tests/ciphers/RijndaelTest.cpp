#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "ciphers/Rijndael.h"
#include "framework/Registry.h"
#include "support/BlockCipherChecks.h"
#include "support/Kat.h"

namespace vorrel {
namespace {

TEST(RijndaelTest, KnownAnswers) { test::CheckBlockKat("rijndael.txt", {{"", 9}}); }

TEST(RijndaelTest, SelfTest) { EXPECT_TRUE(TCF_rijndael::SelfTest()); }

// A size keys like its whole bytes zero-padded to the next AES key length; the AES paths are
// anchored by the known answers above. Bytes past Size div 8 are non-zero so that using them shows.
TEST(RijndaelTest, KeySizeBoundariesGoByWholeBytes) {
    struct Case {
        int32_t size;
        int32_t rounds;
        int32_t aes_size;
    };
    const Case cases[] = {{4, 10, 128},   {8, 10, 128},   {128, 10, 128}, {132, 10, 128}, {136, 12, 192},
                          {160, 12, 192}, {192, 12, 192}, {196, 12, 192}, {200, 14, 256}, {256, 14, 256}};
    uint8_t key[32];
    for (int i = 0; i < 32; ++i) key[i] = static_cast<uint8_t>(0xA0 + i);
    const std::vector<uint8_t> pt = test::Hex("0123456789abcdeffedcba9876543210");
    auto cipher = CreateInstance<TCF_rijndael>();
    auto aes = CreateInstance<TCF_rijndael>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        uint8_t padded[32] = {};
        std::copy_n(key, c.size / 8, padded);
        cipher->Init(key, c.size, nullptr);
        aes->Init(padded, c.aes_size, nullptr);
        EXPECT_EQ(cipher->Rounds(), c.rounds);
        EXPECT_EQ(aes->Rounds(), c.rounds);
        uint8_t got[16], want[16];
        cipher->EncryptBlock(pt.data(), got);
        aes->EncryptBlock(pt.data(), want);
        EXPECT_EQ(test::ToHex(got, 16), test::ToHex(want, 16));
        cipher->DecryptBlock(got, got);
        EXPECT_EQ(test::ToHex(got, 16), test::ToHex(pt));
    }
}

TEST(RijndaelTest, RefusedSizesLeaveTheInstanceUnkeyed) {
    auto cipher = CreateInstance<TCF_rijndael>();
    for (int32_t size : {0, -8, 2, 10, 129, 260, 264}) {
        test::ExpectRefusedSizes(*cipher, {size}, 128);
        EXPECT_EQ(cipher->Rounds(), 0) << size;
    }
}

TEST(RijndaelTest, VectorRuleOnThePassphrasePath) {
    // E(zero block) under the 160-bit key SHA-1("abc"), from the reference vectors.
    const char* const e_zero = "5f954948299fb56253f4958dbd22de1e";
    auto cipher = CreateInstance<TCF_rijndael>();
    test::ExpectVectorRule(*cipher, "a9993e364706816aba3e25717850c26c9cd0d89d", 160, e_zero, "abc");
    cipher->InitFromPassphrase(std::string_view("abc"));
    EXPECT_EQ(cipher->Rounds(), 12);
}

TEST(RijndaelTest, RekeyingAndWipe) {
    // FIPS-197 Appendix C.1, keyed after a 256-bit key so that state left by the longer schedule would show.
    const std::vector<uint8_t> key = test::Hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    const std::vector<uint8_t> pt = test::Hex("00112233445566778899aabbccddeeff");
    auto cipher = CreateInstance<TCF_rijndael>();
    cipher->Init(key.data(), 256, nullptr);
    cipher->Init(key.data(), 128, nullptr);
    uint8_t block[16];
    cipher->EncryptBlock(pt.data(), block);
    EXPECT_EQ(test::ToHex(block, 16), "69c4e0d86a7b0430d8cdb78070b4c55a");

    test::ExpectWipeUnkeys(*cipher);
    EXPECT_EQ(cipher->Rounds(), 0);
}

}  // namespace
}  // namespace vorrel
