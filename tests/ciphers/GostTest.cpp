#include <gtest/gtest.h>

#include "ciphers/Gost.h"
#include "framework/Registry.h"
#include "support/BlockCipherChecks.h"
#include "support/Kat.h"

namespace vorrel {
namespace {

// 256, 160 (passphrase path), 12 and 4 bits, each encrypted, decrypted and in place.
TEST(GostTest, KnownAnswers) { test::CheckBlockKat("gost.txt", {{"", 8}}); }

TEST(GostTest, SelfTest) { EXPECT_TRUE(TCF_gost::SelfTest()); }

TEST(GostTest, RefusedSizesLeaveTheInstanceUnkeyed) {
    auto cipher = CreateInstance<TCF_gost>();
    test::ExpectRefusedSizes(*cipher, {260, 264, 0, -8, 10});
}

// Only Size div 8 bytes are read and the rest of the 32 is zero, whatever the buffer holds beyond them.
TEST(GostTest, ShortKeysAreZeroPadded) {
    auto cipher = CreateInstance<TCF_gost>();
    test::ExpectBytesPastTheKeyIgnored(
        *cipher, {{160, "a9993e364706816aba3e25717850c26c9cd0d89d", "0123456789abcdef", "9baa084667859658"},
                  {12, "a9", "0123456789abcdef", "58dabd03903603ac"},  // the low byte of K0 only
                  {4, "", "0123456789abcdef", "b868daaff3e44c95"}});   // no whole byte: the all-zero key
}

TEST(GostTest, VectorRuleWipeAndUnkeyedCalls) {
    auto cipher = CreateInstance<TCF_gost>();
    test::ExpectUnkeyedCallsRefused(*cipher);  // never keyed
    // The passphrase path keys with the 20 bytes of SHA-1("abc").
    test::ExpectVectorRule(*cipher, "a9993e364706816aba3e25717850c26c9cd0d89d", 160, "ae95cea7fe1e07d2", "abc");
    test::ExpectWipeUnkeys(*cipher);
}

}  // namespace
}  // namespace vorrel
