#include <gtest/gtest.h>

#include "ciphers/RC6.h"
#include "framework/Registry.h"
#include "support/BlockCipherChecks.h"
#include "support/Kat.h"

namespace vorrel {
namespace {

TEST(RC6Test, KnownAnswers) { test::CheckBlockKat("rc6.txt", {{"", 4}}); }

TEST(RC6Test, RefusedSizesLeaveTheInstanceUnkeyed) {
    auto cipher = CreateInstance<TCF_rc6>();
    test::ExpectRefusedSizes(*cipher, {4, 0, -8, 10, 2052});  // 4 bits hold no whole key byte
}

// The trailing 4 bits are ignored whatever they hold: the answers are the whole-byte keys' reference ones.
TEST(RC6Test, SizesWithHalfAByteUseTheWholeBytesOnly) {
    auto cipher = CreateInstance<TCF_rc6>();
    const char* const pt = "0123456789abcdeffedcba9876543210";
    test::ExpectBytesPastTheKeyIgnored(*cipher, {{12, "a90f", pt, "cf6a1f61f5efd74eb436364d9ad9587e"},
                                                 {44, "0123456789ff", pt, "6305518c251224c2be49226e080d13e0"}});
}

TEST(RC6Test, VectorRuleAndWipe) {
    auto cipher = CreateInstance<TCF_rc6>();
    // E(zero block) under SHA-1("abc"), from the reference vectors.
    test::ExpectVectorRule(*cipher, "a9993e364706816aba3e25717850c26c9cd0d89d", 160,
                           "2b66a4dd23c541efc95d8524d84404ba", "abc");
    test::ExpectWipeUnkeys(*cipher);
}

}  // namespace
}  // namespace vorrel
