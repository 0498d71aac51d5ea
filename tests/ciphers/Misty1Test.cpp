#include <gtest/gtest.h>

#include <vector>

#include "ciphers/Misty1.h"
#include "framework/Registry.h"
#include "support/BlockCipherChecks.h"
#include "support/Kat.h"

namespace vorrel {
namespace {

// RFC 2994's example data, plus the passphrase path, 64 and 12 bits.
TEST(Misty1Test, KnownAnswers) { test::CheckBlockKat("misty1.txt", {{"", 11}}); }

TEST(Misty1Test, SelfTest) { EXPECT_TRUE(TCF_misty1::SelfTest()); }

TEST(Misty1Test, RefusedSizesLeaveTheInstanceUnkeyed) {
    auto cipher = CreateInstance<TCF_misty1>();
    test::ExpectRefusedSizes(*cipher, {132, 136, 0, -8, 6});
}

// Only Size div 8 bytes are read and the rest of the 16 is zero, whatever the buffer holds beyond them.
TEST(Misty1Test, ShortKeysAreZeroPadded) {
    auto cipher = CreateInstance<TCF_misty1>();
    test::ExpectBytesPastTheKeyIgnored(
        *cipher, {{64, "0011223344556677", "0123456789abcdef", "20c95b0fa463c18b"},  // K[4..7] zero
                  {12, "a9", "0123456789abcdef", "aa93204ddb44b146"}});             // K[0]'s high byte only
}

// 4 bits hold no whole byte; the size check passes them, and the key is all zero.
TEST(Misty1Test, FourBitsGiveTheAllZeroKey) {
    auto four = CreateInstance<TCF_misty1>();
    auto zero = CreateInstance<TCF_misty1>();
    const std::vector<uint8_t> junk(16, 0xFF), zeros(16, 0x00);
    four->Init(junk.data(), 4, nullptr);
    zero->Init(zeros.data(), 128, nullptr);
    EXPECT_TRUE(four->Initialized());
    EXPECT_EQ(test::ToHex(four->InitVector(), 8), test::ToHex(zero->InitVector(), 8));
}

TEST(Misty1Test, VectorRuleWipeAndUnkeyedCalls) {
    auto cipher = CreateInstance<TCF_misty1>();
    test::ExpectUnkeyedCallsRefused(*cipher);  // never keyed
    // The passphrase path keys with the first 16 bytes of SHA-1("abc").
    test::ExpectVectorRule(*cipher, "a9993e364706816aba3e25717850c26c", 128, "2c0c147e89952ad8", "abc");
    test::ExpectWipeUnkeys(*cipher);
}

}  // namespace
}  // namespace vorrel
