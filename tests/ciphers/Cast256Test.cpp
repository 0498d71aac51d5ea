#include <gtest/gtest.h>

#include <vector>

#include "ciphers/Cast256.h"
#include "framework/Registry.h"
#include "support/BlockCipherChecks.h"
#include "support/Kat.h"

namespace vorrel {
namespace {

// RFC 2612 Appendix B's 128-bit key.
const std::vector<uint8_t> kRfcKey128 = test::Hex("2342bb9efa38542c0af75647f29f615d");
const std::vector<uint8_t> kPlain = test::Hex("0123456789abcdeffedcba9876543210");

TEST(Cast256Test, KnownAnswers) { test::CheckBlockKat("cast256.txt", {{"", 15}}); }

TEST(Cast256Test, SelfTest) { EXPECT_TRUE(TCF_cast256::SelfTest()); }

TEST(Cast256Test, RefusedSizesLeaveTheInstanceUnkeyed) {
    auto cipher = CreateInstance<TCF_cast256>();
    const uint8_t key[40] = {1, 2, 3};
    test::ExpectRefusedSizes(*cipher, key, 256, {260, 288, 130, 6, 2, 0, -8});
}

// One instance rekeyed from a full key to padded ones and back: the padding must be zero again each time.
// Answers from the reference vectors.
TEST(Cast256Test, RekeyingAcrossSizesWithoutWipe) {
    struct Step { int32_t size; const char* key; const char* cipher; };
    const Step steps[] = {
        {256, "2342bb9efa38542cbed0ac83940ac2988d7c47ce264908461cc1b5137ae6b604", "2c4469d33f285b1877ffe796249ea219"},
        {40, "0123456789", "4dfbb60273022d4a116449744b683b25"},
        {44, "0123456789ff", "4dfbb60273022d4a116449744b683b25"},  // the trailing half byte is dropped
        {128, "2342bb9efa38542c0af75647f29f615d", "500a5bcad69db756b847fc0301b6e1ae"},
        {4, "ff", "c8183702b874dd6daca1023fdbfef4e6"},  // no whole key byte: 32 zero bytes
        {164, "a9993e364706816aba3e25717850c26c9cd0d89dff", "baed89a958dbcc9efc4bf3bf1f6f75a4"},
    };
    auto cipher = CreateInstance<TCF_cast256>();
    for (const Step& step : steps) {
        const std::vector<uint8_t> key = test::Hex(step.key);
        cipher->Init(key.data(), step.size, nullptr);
        EXPECT_EQ(test::EncryptHex(*cipher, kPlain), step.cipher) << step.size;
    }
}

TEST(Cast256Test, VectorRule) {
    auto cipher = CreateInstance<TCF_cast256>();
    // The passphrase path passes all 160 bits of SHA-1("abc"); E(zero block) under it is the vector.
    cipher->InitFromPassphrase("abc");
    EXPECT_EQ(test::ToHex(cipher->InitVector(), 16), "6b223c4ce1e61ffafffbd4169eac2034");
    EXPECT_EQ(test::ToHex(cipher->ChainBlock(), 16), "6b223c4ce1e61ffafffbd4169eac2034");

    const std::vector<uint8_t> given = test::Hex("00112233445566778899aabbccddeeff");
    cipher->Init(kRfcKey128.data(), 128, given.data());
    EXPECT_EQ(test::ToHex(cipher->InitVector(), 16), "00112233445566778899aabbccddeeff");
    EXPECT_EQ(test::ToHex(cipher->ChainBlock(), 16), "00112233445566778899aabbccddeeff");
}

TEST(Cast256Test, CallsAfterWipe) {
    auto cipher = CreateInstance<TCF_cast256>();
    cipher->Init(kRfcKey128.data(), 128, nullptr);
    test::ExpectWipeUnkeys(*cipher);
    cipher->Init(kRfcKey128.data(), 128, nullptr);  // usable again after a new Init
    EXPECT_EQ(test::EncryptHex(*cipher, kPlain), "500a5bcad69db756b847fc0301b6e1ae");
}

}  // namespace
}  // namespace vorrel
