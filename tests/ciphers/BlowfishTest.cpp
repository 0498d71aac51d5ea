#include <gtest/gtest.h>

#include "ciphers/Blowfish.h"
#include "framework/Registry.h"
#include "support/Kat.h"

namespace vorrel {
namespace {

TEST(BlowfishTest, KnownAnswers) { test::CheckBlockKat("blowfish.txt", {{"", 5}}); }

TEST(BlowfishTest, SelfTest) { EXPECT_TRUE(TCF_blowfish::SelfTest()); }

TEST(BlowfishTest, RefusedSizesLeaveTheInstanceUnkeyed) {
    auto cipher = CreateInstance<TCF_blowfish>();
    const uint8_t key[64] = {1, 2, 3};
    for (int32_t size : {452, 0, -8, 10, 4}) {
        cipher->Init(key, 64, nullptr);
        EXPECT_THROW(
            {
                try {
                    cipher->Init(key, size, nullptr);
                } catch (const Exception& e) {
                    EXPECT_STREQ(e.what(), "Invalid key size");
                    throw;
                }
            },
            Exception)
            << size;
        EXPECT_FALSE(cipher->Initialized()) << size;
    }
}

TEST(BlowfishTest, TwelveBitsUseOnlyTheFirstKeyByte) {
    auto a = CreateInstance<TCF_blowfish>();
    auto b = CreateInstance<TCF_blowfish>();
    const uint8_t key_a[2] = {0xF0, 0x00};
    const uint8_t key_b[2] = {0xF0, 0xFF};
    a->Init(key_a, 12, nullptr);
    b->Init(key_b, 12, nullptr);
    const uint8_t pt[8] = {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
    uint8_t ca[8], cb[8];
    a->EncryptBlock(pt, ca);
    b->EncryptBlock(pt, cb);
    // The published one-byte-key answer for key F0.
    EXPECT_EQ(test::ToHex(ca, 8), "f9ad597c49db005e");
    EXPECT_EQ(test::ToHex(cb, 8), "f9ad597c49db005e");
}

TEST(BlowfishTest, VectorRuleAndWipe) {
    auto cipher = CreateInstance<TCF_blowfish>();
    const std::vector<uint8_t> key = test::Hex("a9993e364706816aba3e25717850c26c9cd0d89d");
    for (int round = 0; round < 2; ++round) {
        cipher->Init(key.data(), 160, nullptr);
        // E(zero block) under SHA-1("abc"), from the reference vectors.
        EXPECT_EQ(test::ToHex(cipher->InitVector(), 8), "70ded22fe8fdb603");
        EXPECT_EQ(test::ToHex(cipher->ChainBlock(), 8), "70ded22fe8fdb603");
    }
    cipher->Wipe();
    EXPECT_EQ(test::ToHex(cipher->InitVector(), 8), "ffffffffffffffff");
    uint8_t block[8] = {};
    EXPECT_THROW(cipher->EncryptBlock(block, block), ECF_blockcipher);
    EXPECT_THROW(cipher->DecryptBlock(block, block), ECF_blockcipher);
}

}  // namespace
}  // namespace vorrel
