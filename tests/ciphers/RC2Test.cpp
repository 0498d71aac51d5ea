#include <gtest/gtest.h>

#include "ciphers/RC2.h"
#include "framework/Registry.h"
#include "support/BlockCipherChecks.h"
#include "support/Kat.h"

namespace vorrel {
namespace {

TEST(RC2Test, KnownAnswers) { test::CheckBlockKat("rc2.txt", {{"", 1}}); }

TEST(RC2Test, RefusedSizesLeaveTheInstanceUnkeyed) {
    auto cipher = CreateInstance<TCF_rc2>();
    test::ExpectRefusedSizes(*cipher, {4, 0, -8, 10, 1028});  // 4 bits hold no whole key byte
}

// The trailing 4 bits are ignored whatever they hold: the answers are the whole-byte keys' reference ones.
TEST(RC2Test, SizesWithHalfAByteUseTheWholeBytesOnly) {
    auto cipher = CreateInstance<TCF_rc2>();
    test::ExpectBytesPastTheKeyIgnored(*cipher, {{12, "880f", "0000000000000000", "f66c6dc4822a87ba"},
                                                 {68, "0123456789abcdefff", "0123456789abcdef", "9ad125a2d979e635"}});
}

TEST(RC2Test, VectorRuleAndWipe) {
    auto cipher = CreateInstance<TCF_rc2>();
    // E(zero block) under SHA-1("abc"), from the reference vectors.
    test::ExpectVectorRule(*cipher, "a9993e364706816aba3e25717850c26c9cd0d89d", 160, "b5c83d8f77a1bbc2", "abc");
    test::ExpectWipeUnkeys(*cipher);
}

}  // namespace
}  // namespace vorrel
