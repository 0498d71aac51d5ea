#include <gtest/gtest.h>

#include "ciphers/RC5.h"
#include "framework/Registry.h"
#include "support/BlockCipherChecks.h"
#include "support/Kat.h"

namespace vorrel {
namespace {

TEST(RC5Test, KnownAnswers) { test::CheckBlockKat("rc5.txt", {{"", 3}}); }

TEST(RC5Test, RefusedSizesLeaveTheInstanceUnkeyed) {
    auto cipher = CreateInstance<TCF_rc5>();
    test::ExpectRefusedSizes(*cipher, {4, 0, -8, 10, 2052});  // 4 bits hold no whole key byte
}

// The trailing 4 bits are ignored whatever they hold: the answers are the whole-byte keys' reference ones.
TEST(RC5Test, SizesWithHalfAByteUseTheWholeBytesOnly) {
    auto cipher = CreateInstance<TCF_rc5>();
    test::ExpectBytesPastTheKeyIgnored(*cipher, {{12, "a90f", "0123456789abcdef", "d2c65121215392e5"},
                                                 {44, "0123456789ff", "0123456789abcdef", "cfdae0be79c3e96c"}});
}

TEST(RC5Test, VectorRuleAndWipe) {
    auto cipher = CreateInstance<TCF_rc5>();
    // E(zero block) under SHA-1("abc"), from the reference vectors.
    test::ExpectVectorRule(*cipher, "a9993e364706816aba3e25717850c26c9cd0d89d", 160, "7290cd8da6fc52ba", "abc");
    test::ExpectWipeUnkeys(*cipher);
}

}  // namespace
}  // namespace vorrel
