#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "ciphers/Twofish.h"
#include "framework/Registry.h"
#include "support/BlockCipherChecks.h"
#include "support/Kat.h"

namespace vorrel {
namespace {

// Keys and answers from twofish.txt (the Twofish paper's vectors and the passphrase-path records).
constexpr const char* kZeroKeyAnswer = "9f589f5cf6122c32b6bfec2f2ae8c35a";
constexpr const char* kPaperKey192 = "0123456789abcdeffedcba98765432100011223344556677";
constexpr const char* kPaperAnswer192 = "cfd1d2e5a9be9cdf501f13b892bd2248";
constexpr const char* kPaperKey256 = "0123456789abcdeffedcba987654321000112233445566778899aabbccddeeff";
constexpr const char* kPaperAnswer256 = "37527be0052334b89f0cfccae87cfa20";
constexpr const char* kSha1Abc = "a9993e364706816aba3e25717850c26c9cd0d89d";
constexpr const char* kPlain = "0123456789abcdeffedcba9876543210";
constexpr const char* kZeroBlock = "00000000000000000000000000000000";

// Up to 128 bits the key is zero padded to 128; bits past the last whole byte are dropped, so these
// keys all act as the all-zero 128-bit key.
TEST(TwofishTest, SizesUpTo128BitsKeyTheZeroPadded128BitSchedule) {
    auto cipher = CreateInstance<TCF_twofish>();
    test::ExpectBytesPastTheKeyIgnored(
        *cipher,
        {
            {4, "ffffffffffffffffffffffffffffffff", kZeroBlock, kZeroKeyAnswer},    // no whole key byte
            {12, "00ffffffffffffffffffffffffffffff", kZeroBlock, kZeroKeyAnswer},   // one byte, the half byte dropped
            {124, "000000000000000000000000000000ff", kZeroBlock, kZeroKeyAnswer},  // 15 bytes: the 16th is not key
        });
}

// The schedule follows the full Size: 196 bits are 24 key bytes under the 256-bit schedule, not 192-bit Twofish.
TEST(TwofishTest, Size196UsesThe256BitSchedule) {
    auto cipher = CreateInstance<TCF_twofish>();
    const std::string key24 = kPaperKey192;
    EXPECT_EQ(test::EncryptHex(*cipher, key24, 192, kZeroBlock), kPaperAnswer192);
    const std::string at196 = test::EncryptHex(*cipher, key24 + "ff", 196, kZeroBlock);
    EXPECT_NE(at196, kPaperAnswer192);
    EXPECT_EQ(at196, test::EncryptHex(*cipher, key24 + "0000000000000000", 256, kZeroBlock));
}

TEST(TwofishTest, PassphrasePathIs192BitTwofishOnTwentyBytesAndFourZeros) {
    auto cipher = CreateInstance<TCF_twofish>();
    cipher->InitFromPassphrase(std::string_view("abc"));
    EXPECT_EQ(test::EncryptHex(*cipher, kPlain), "00ec843253bdaa966f718df41fa5945d");
    EXPECT_EQ(test::EncryptHex(*cipher, std::string(kSha1Abc) + "00000000", 192, kPlain),
              "00ec843253bdaa966f718df41fa5945d");
}

// Instances built at once on several threads share one build of the MDS tables; Wipe erases the
// instance's key material only, so the same key gives the same answer again.
TEST(TwofishTest, TablesAreBuiltOnceAndSurviveWipe) {
    constexpr int kThreads = 8;
    std::vector<std::string> answers(kThreads);
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&answers, t] {
            auto cipher = CreateInstance<TCF_twofish>();
            answers[static_cast<std::size_t>(t)] = test::EncryptHex(*cipher, kPaperKey256, 256, kZeroBlock);
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (const std::string& answer : answers) EXPECT_EQ(answer, kPaperAnswer256);
    EXPECT_EQ(TCF_twofish::MdsTablesBuildCount(), 1);

    auto cipher = CreateInstance<TCF_twofish>();
    EXPECT_EQ(test::EncryptHex(*cipher, kPaperKey256, 256, kZeroBlock), kPaperAnswer256);
    test::ExpectWipeUnkeys(*cipher);
    EXPECT_EQ(test::EncryptHex(*cipher, kPaperKey256, 256, kZeroBlock), kPaperAnswer256);
    EXPECT_EQ(TCF_twofish::MdsTablesBuildCount(), 1);
}

}  // namespace
}  // namespace vorrel
