#include <gtest/gtest.h>

#include <vector>

#include "ciphers/Cast128.h"
#include "framework/Registry.h"
#include "support/BlockCipherChecks.h"
#include "support/Kat.h"

namespace vorrel {
namespace {

// RFC 2144 Appendix B.1: the 128-bit key; the shorter keys are its leading bytes.
constexpr const char* kRfcKey = "0123456712345678234567893456789a";
constexpr const char* kRfcPlain = "0123456789abcdef";

TEST(Cast128Test, KnownAnswers) { test::CheckBlockKat("cast128.txt", {{"", 7}}); }

TEST(Cast128Test, SelfTest) { EXPECT_TRUE(TCF_cast128::SelfTest()); }

// RFC 2144 Appendix B.2: a million rounds of rekeying each half-pair with the other.
TEST(Cast128Test, MaintenanceTest) {
    int checked = 0;
    for (const test::KatRecord& record : test::LoadKat("cast128.txt")) {
        if (!record.Has("repeat")) continue;
        SCOPED_TRACE(record.Where("cast128.txt"));
        std::vector<uint8_t> a = test::Hex(record.Get("a"));
        std::vector<uint8_t> b = test::Hex(record.Get("b"));
        ASSERT_EQ(a.size(), 16U);
        ASSERT_EQ(b.size(), 16U);
        const int32_t bits = std::stoi(record.Get("bits"));
        const long repeat = std::stol(record.Get("repeat"));
        auto cipher = CreateInstance<TCF_cast128>();
        const uint8_t vector[8] = {};  // given, so each Init skips the vector rule's extra encryption
        for (long i = 0; i < repeat; ++i) {
            cipher->Init(b.data(), bits, vector);
            cipher->EncryptBlock(a.data(), a.data());
            cipher->EncryptBlock(a.data() + 8, a.data() + 8);
            cipher->Init(a.data(), bits, vector);
            cipher->EncryptBlock(b.data(), b.data());
            cipher->EncryptBlock(b.data() + 8, b.data() + 8);
        }
        EXPECT_EQ(test::ToHex(a), record.Get("final_a"));
        EXPECT_EQ(test::ToHex(b), record.Get("final_b"));
        ++checked;
    }
    EXPECT_EQ(checked, 1);
}

TEST(Cast128Test, RefusedSizesLeaveTheInstanceUnkeyed) {
    auto cipher = CreateInstance<TCF_cast128>();
    test::ExpectRefusedSizes(*cipher, {132, 160, 6, 2, 0, -8});
}

// Rekeying one instance across the 12/16-round boundary and between padded and full keys: nothing of the
// previous key or round count may survive. Answers from RFC 2144 B.1 and the reference vectors.
TEST(Cast128Test, RekeyingAcrossSizesWithoutWipe) {
    auto cipher = CreateInstance<TCF_cast128>();
    test::ExpectBytesPastTheKeyIgnored(*cipher, {{128, kRfcKey, kRfcPlain, "238b4fe5847e44b2"},
                                                 {40, kRfcKey, kRfcPlain, "7ac816d16e9b302e"},
                                                 {88, kRfcKey, kRfcPlain, "ec505ba8e49303fe"},
                                                 {84, kRfcKey, kRfcPlain, "eb6a711a2c02271b"},
                                                 {128, kRfcKey, kRfcPlain, "238b4fe5847e44b2"},
                                                 {80, kRfcKey, kRfcPlain, "eb6a711a2c02271b"},
                                                 // 44 bits: the trailing half byte is dropped
                                                 {44, kRfcKey, kRfcPlain, "7ac816d16e9b302e"}});
}

TEST(Cast128Test, VectorRule) {
    auto cipher = CreateInstance<TCF_cast128>();
    // SHA-1("abc") is 160 bits; MaxKeySize cuts it to 128, and E(zero block) under that key is the vector.
    test::ExpectVectorRule(*cipher, "a9993e364706816aba3e25717850c26c", 128, "940a019e158bcb11", "abc");
    EXPECT_EQ(test::EncryptHex(*cipher, kRfcPlain), "908f679b05451557");
}

TEST(Cast128Test, CallsAfterWipe) {
    auto cipher = CreateInstance<TCF_cast128>();
    test::ExpectWipeUnkeys(*cipher);
    // usable again after a new Init
    EXPECT_EQ(test::EncryptHex(*cipher, kRfcKey, 80, kRfcPlain), "eb6a711a2c02271b");
}

}  // namespace
}  // namespace vorrel
