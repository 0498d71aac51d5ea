#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ciphers/Mars.h"
#include "framework/Registry.h"
#include "support/BlockCipherChecks.h"
#include "support/Kat.h"

namespace vorrel {
namespace {

// Known answers from mars.txt, used where a test varies the key size around them.
constexpr const char* kAbcKey = "a9993e364706816aba3e25717850c26c9cd0d89d";  // SHA-1("abc")
constexpr const char* kAbcZeroBlock = "42a6a4510ef6fae17aa1866fd52700af";

TEST(MarsTest, KnownAnswers) { test::CheckBlockKat("mars.txt", {{"", 13}}); }

TEST(MarsTest, SelfTest) { EXPECT_TRUE(TCF_mars::SelfTest()); }

TEST(MarsTest, PassphraseRecordsGiveTheInitVector) {
    int checked = 0;
    for (const test::KatRecord& record : test::LoadKat("mars.txt")) {
        if (!record.Has("passphrase")) continue;
        SCOPED_TRACE(record.Where("mars.txt"));
        test::ExpectVectorRule(*CreateInstance<TCF_mars>(), record.Get("key"), 160, record.Get("E(0)"),
                               test::PassphraseBytes(record));
        ++checked;
    }
    EXPECT_EQ(checked, 3);
}

TEST(MarsTest, BytesAfterTheLastWholeWordAreIgnored) {
    // 160 to 188 bits all give n = 5 key words: the trailing bytes must not reach the expansion.
    const std::string key = std::string(kAbcKey) + "5aa5ff";
    const std::string zero_block(32, '0');
    std::vector<test::KeyCase> cases;
    for (int32_t size : {160, 164, 168, 176, 184, 188}) cases.push_back({size, key, zero_block, kAbcZeroBlock});
    auto cipher = CreateInstance<TCF_mars>();
    test::ExpectBytesPastTheKeyIgnored(*cipher, cases);
}

TEST(MarsTest, RefusedSizesLeaveTheInstanceUnkeyed) {
    // 4 to 28 bits pass the base checks but hold no whole key word.
    test::ExpectRefusedSizes(*CreateInstance<TCF_mars>(), {1252, 1280, 0, -32, 30, 4, 16, 28}, 128);
    // The smallest and largest accepted sizes.
    const std::vector<uint8_t> key(160, 0x11);
    for (int32_t size : {32, 1248}) {
        auto cipher = CreateInstance<TCF_mars>();
        cipher->Init(key.data(), size, nullptr);
        EXPECT_TRUE(cipher->Initialized()) << size;
    }
}

TEST(MarsTest, GivenVectorIsTakenAsIs) {
    test::ExpectVectorRule(*CreateInstance<TCF_mars>(), kAbcKey, 160, kAbcZeroBlock, "abc");
}

TEST(MarsTest, BlockCallsNeedAKey) {
    auto cipher = CreateInstance<TCF_mars>();
    test::ExpectUnkeyedCallsRefused(*cipher);  // fresh
    test::ExpectWipeUnkeys(*cipher);
}

}  // namespace
}  // namespace vorrel
