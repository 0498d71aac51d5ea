#include <gtest/gtest.h>

#include "ciphers/Blowfish.h"
#include "framework/Registry.h"
#include "support/BlockCipherChecks.h"
#include "support/Kat.h"

namespace vorrel {
namespace {

TEST(BlowfishTest, KnownAnswers) { test::CheckBlockKat("blowfish.txt", {{"", 5}}); }

TEST(BlowfishTest, SelfTest) { EXPECT_TRUE(TCF_blowfish::SelfTest()); }

TEST(BlowfishTest, RefusedSizesLeaveTheInstanceUnkeyed) {
    auto cipher = CreateInstance<TCF_blowfish>();
    test::ExpectRefusedSizes(*cipher, {452, 0, -8, 10, 4}, 64);
}

// The published one-byte-key answer for key F0, whatever the half byte after it holds.
TEST(BlowfishTest, TwelveBitsUseOnlyTheFirstKeyByte) {
    auto cipher = CreateInstance<TCF_blowfish>();
    test::ExpectBytesPastTheKeyIgnored(*cipher, {{12, "f000", "fedcba9876543210", "f9ad597c49db005e"},
                                                 {12, "f0ff", "fedcba9876543210", "f9ad597c49db005e"}});
}

TEST(BlowfishTest, VectorRuleAndWipe) {
    auto cipher = CreateInstance<TCF_blowfish>();
    // E(zero block) under SHA-1("abc"), from the reference vectors.
    test::ExpectVectorRule(*cipher, "a9993e364706816aba3e25717850c26c9cd0d89d", 160, "70ded22fe8fdb603", "abc");
    test::ExpectWipeUnkeys(*cipher);
}

}  // namespace
}  // namespace vorrel
