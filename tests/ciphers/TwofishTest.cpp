#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ciphers/Twofish.h"
#include "framework/Registry.h"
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

std::string EncryptHex(TCF_twofish& cipher, const std::string& key_hex, int32_t bits, const std::string& pt_hex) {
    const std::vector<uint8_t> key = test::Hex(key_hex);
    const std::vector<uint8_t> pt = test::Hex(pt_hex);
    cipher.Init(key.data(), bits, nullptr);
    uint8_t out[16];
    cipher.EncryptBlock(pt.data(), out);
    return test::ToHex(out, sizeof(out));
}

template <typename E>
void ExpectFailure(const std::function<void()>& call, const char* message) {
    try {
        call();
        ADD_FAILURE() << "no exception; expected " << message;
    } catch (const E& e) {
        EXPECT_STREQ(e.what(), message);
    }
}

TEST(TwofishTest, KnownAnswers) { test::CheckBlockKat("twofish.txt", {{"", 6}}); }

TEST(TwofishTest, SelfTest) { EXPECT_TRUE(TCF_twofish::SelfTest()); }

// Up to 128 bits the key is zero padded to 128; bits past the last whole byte are dropped, so these
// keys all act as the all-zero 128-bit key.
TEST(TwofishTest, SizesUpTo128BitsKeyTheZeroPadded128BitSchedule) {
    struct Case { int32_t bits; const char* key; };
    const Case cases[] = {
        {4, "ffffffffffffffffffffffffffffffff"},    // no whole key byte
        {12, "00ffffffffffffffffffffffffffffff"},   // one byte, the half byte after it dropped
        {124, "000000000000000000000000000000ff"},  // 15 bytes: the 16th is not key
    };
    auto cipher = CreateInstance<TCF_twofish>();
    for (const Case& c : cases) EXPECT_EQ(EncryptHex(*cipher, c.key, c.bits, kZeroBlock), kZeroKeyAnswer) << c.bits;
}

// The schedule follows the full Size: 196 bits are 24 key bytes under the 256-bit schedule, not 192-bit Twofish.
TEST(TwofishTest, Size196UsesThe256BitSchedule) {
    auto cipher = CreateInstance<TCF_twofish>();
    const std::string key24 = kPaperKey192;
    EXPECT_EQ(EncryptHex(*cipher, key24, 192, kZeroBlock), kPaperAnswer192);
    const std::string at196 = EncryptHex(*cipher, key24 + "ff", 196, kZeroBlock);
    EXPECT_NE(at196, kPaperAnswer192);
    EXPECT_EQ(at196, EncryptHex(*cipher, key24 + "0000000000000000", 256, kZeroBlock));
}

TEST(TwofishTest, PassphrasePathIs192BitTwofishOnTwentyBytesAndFourZeros) {
    auto cipher = CreateInstance<TCF_twofish>();
    cipher->InitFromPassphrase(std::string_view("abc"));
    // Keyed without a vector: InitVector and ChainBlock hold E(zero block).
    EXPECT_EQ(test::ToHex(cipher->InitVector(), 16), "c1ef38186cc7cb03bf9c6b3faf956cd2");
    EXPECT_EQ(test::ToHex(cipher->ChainBlock(), 16), "c1ef38186cc7cb03bf9c6b3faf956cd2");
    const std::vector<uint8_t> pt = test::Hex(kPlain);
    uint8_t out[16];
    cipher->EncryptBlock(pt.data(), out);
    EXPECT_EQ(test::ToHex(out, 16), "00ec843253bdaa966f718df41fa5945d");
    EXPECT_EQ(EncryptHex(*cipher, std::string(kSha1Abc) + "00000000", 192, kPlain), "00ec843253bdaa966f718df41fa5945d");

    const std::vector<uint8_t> key = test::Hex(kSha1Abc);
    const std::vector<uint8_t> vector = test::Hex(kPlain);
    cipher->Init(key.data(), 160, vector.data());
    EXPECT_EQ(test::ToHex(cipher->InitVector(), 16), kPlain);
    EXPECT_EQ(test::ToHex(cipher->ChainBlock(), 16), kPlain);
}

TEST(TwofishTest, RefusedSizesLeaveTheInstanceUnkeyed) {
    auto cipher = CreateInstance<TCF_twofish>();
    const std::vector<uint8_t> key = test::Hex(std::string(kPaperKey256) + kPaperKey256);
    uint8_t block[16] = {};
    for (int32_t size : {0, -8, 2, 130, 260, 264}) {
        SCOPED_TRACE(size);
        cipher->Init(key.data(), 256, nullptr);
        ExpectFailure<Exception>([&] { cipher->Init(key.data(), size, nullptr); }, "Invalid key size");
        EXPECT_FALSE(cipher->Initialized());
        ExpectFailure<ECF_blockcipher>([&] { cipher->EncryptBlock(block, block); }, "Cipher not initialized");
    }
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
            answers[static_cast<std::size_t>(t)] = EncryptHex(*cipher, kPaperKey256, 256, kZeroBlock);
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (const std::string& answer : answers) EXPECT_EQ(answer, kPaperAnswer256);
    EXPECT_EQ(TCF_twofish::MdsTablesBuildCount(), 1);

    auto cipher = CreateInstance<TCF_twofish>();
    EXPECT_EQ(EncryptHex(*cipher, kPaperKey256, 256, kZeroBlock), kPaperAnswer256);
    cipher->Wipe();
    EXPECT_EQ(test::ToHex(cipher->InitVector(), 16), "ffffffffffffffffffffffffffffffff");
    uint8_t block[16] = {};
    ExpectFailure<ECF_blockcipher>([&] { cipher->EncryptBlock(block, block); }, "Cipher not initialized");
    ExpectFailure<ECF_blockcipher>([&] { cipher->DecryptBlock(block, block); }, "Cipher not initialized");
    ExpectFailure<ECF_blockcipher>([&] { cipher->Reset(); }, "Cipher not initialized");
    EXPECT_EQ(EncryptHex(*cipher, kPaperKey256, 256, kZeroBlock), kPaperAnswer256);
    EXPECT_EQ(TCF_twofish::MdsTablesBuildCount(), 1);
}

}  // namespace
}  // namespace vorrel
