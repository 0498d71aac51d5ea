#include <gtest/gtest.h>

#include <vector>

#include "ciphers/Cast256.h"
#include "framework/Registry.h"
#include "support/BlockCipherChecks.h"
#include "support/Kat.h"

namespace vorrel {
namespace {

// RFC 2612 Appendix B's 128-bit key.
constexpr const char* kRfcKey128 = "2342bb9efa38542c0af75647f29f615d";
constexpr const char* kPlain = "0123456789abcdeffedcba9876543210";

TEST(Cast256Test, KnownAnswers) { test::CheckBlockKat("cast256.txt", {{"", 15}}); }

TEST(Cast256Test, SelfTest) { EXPECT_TRUE(TCF_cast256::SelfTest()); }

TEST(Cast256Test, RefusedSizesLeaveTheInstanceUnkeyed) {
    auto cipher = CreateInstance<TCF_cast256>();
    test::ExpectRefusedSizes(*cipher, {260, 288, 130, 6, 2, 0, -8});
}

// One instance rekeyed from a full key to padded ones and back: the padding must be zero again each time.
// Answers from the reference vectors.
TEST(Cast256Test, RekeyingAcrossSizesWithoutWipe) {
    auto cipher = CreateInstance<TCF_cast256>();
    test::ExpectBytesPastTheKeyIgnored(
        *cipher,
        {{256, "2342bb9efa38542cbed0ac83940ac2988d7c47ce264908461cc1b5137ae6b604", kPlain,
          "2c4469d33f285b1877ffe796249ea219"},
         {40, "0123456789", kPlain, "4dfbb60273022d4a116449744b683b25"},
         {44, "0123456789ff", kPlain, "4dfbb60273022d4a116449744b683b25"},  // the trailing half byte is dropped
         {128, kRfcKey128, kPlain, "500a5bcad69db756b847fc0301b6e1ae"},
         {4, "ff", kPlain, "c8183702b874dd6daca1023fdbfef4e6"},  // no whole key byte: 32 zero bytes
         {164, "a9993e364706816aba3e25717850c26c9cd0d89dff", kPlain, "baed89a958dbcc9efc4bf3bf1f6f75a4"}});
}

TEST(Cast256Test, VectorRule) {
    auto cipher = CreateInstance<TCF_cast256>();
    // The passphrase path passes all 160 bits of SHA-1("abc"); E(zero block) under it is the vector.
    test::ExpectVectorRule(*cipher, "a9993e364706816aba3e25717850c26c9cd0d89d", 160,
                           "6b223c4ce1e61ffafffbd4169eac2034", "abc");
}

TEST(Cast256Test, CallsAfterWipe) {
    auto cipher = CreateInstance<TCF_cast256>();
    test::ExpectWipeUnkeys(*cipher);
    // usable again after a new Init
    EXPECT_EQ(test::EncryptHex(*cipher, kRfcKey128, 128, kPlain), "500a5bcad69db756b847fc0301b6e1ae");
}

}  // namespace
}  // namespace vorrel
