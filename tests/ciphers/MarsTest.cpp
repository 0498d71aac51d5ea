#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "ciphers/Mars.h"
#include "framework/Registry.h"
#include "support/Kat.h"

namespace vorrel {
namespace {

// Known answers from mars.txt, used where a test varies the key size around them.
constexpr const char* kAbcKey = "a9993e364706816aba3e25717850c26c9cd0d89d";  // SHA-1("abc")
constexpr const char* kAbcZeroBlock = "42a6a4510ef6fae17aa1866fd52700af";

void ExpectMessage(const std::function<void()>& call, const char* message) {
    try {
        call();
        ADD_FAILURE() << "no exception, expected " << message;
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), message);
    }
}

TEST(MarsTest, KnownAnswers) { test::CheckBlockKat("mars.txt", {{"", 13}}); }

TEST(MarsTest, SelfTest) { EXPECT_TRUE(TCF_mars::SelfTest()); }

TEST(MarsTest, PassphraseRecordsGiveTheInitVector) {
    int checked = 0;
    for (const test::KatRecord& record : test::LoadKat("mars.txt")) {
        if (!record.Has("passphrase")) continue;
        SCOPED_TRACE(record.Where("mars.txt"));
        const std::string& text = record.Get("passphrase");
        const std::vector<uint8_t> passphrase = text == "(empty)" ? std::vector<uint8_t>{} : test::Hex(text);
        const std::vector<uint8_t> key = test::Hex(record.Get("key"));
        const std::string expected = record.Get("E(0)");

        auto cipher = CreateInstance<TCF_mars>();
        cipher->Init(key.data(), 160, nullptr);
        EXPECT_EQ(test::ToHex(cipher->InitVector(), 16), expected);
        EXPECT_EQ(test::ToHex(cipher->ChainBlock(), 16), expected);

        cipher->InitFromPassphrase(std::span<const uint8_t>(passphrase));
        EXPECT_EQ(test::ToHex(cipher->InitVector(), 16), expected) << "InitFromPassphrase";
        ++checked;
    }
    EXPECT_EQ(checked, 3);
}

TEST(MarsTest, BytesAfterTheLastWholeWordAreIgnored) {
    // 160 to 188 bits all give n = 5 key words: the trailing bytes must not reach the expansion.
    std::vector<uint8_t> key = test::Hex(kAbcKey);
    key.insert(key.end(), {0x5A, 0xA5, 0xFF});
    for (int32_t size : {160, 164, 168, 176, 184, 188}) {
        auto cipher = CreateInstance<TCF_mars>();
        cipher->Init(key.data(), size, nullptr);
        EXPECT_EQ(test::ToHex(cipher->InitVector(), 16), kAbcZeroBlock) << size;
    }
}

TEST(MarsTest, RefusedSizesLeaveTheInstanceUnkeyed) {
    const std::vector<uint8_t> key(160, 0x11);
    // 4 to 28 bits pass the base checks but hold no whole key word.
    for (int32_t size : {1252, 1280, 0, -32, 30, 4, 16, 28}) {
        SCOPED_TRACE(size);
        auto cipher = CreateInstance<TCF_mars>();
        cipher->Init(key.data(), 128, nullptr);
        ExpectMessage([&] { cipher->Init(key.data(), size, nullptr); }, "Invalid key size");
        EXPECT_FALSE(cipher->Initialized());
        EXPECT_EQ(test::ToHex(cipher->InitVector(), 16), "ffffffffffffffffffffffffffffffff");
    }
    // The smallest and largest accepted sizes.
    for (int32_t size : {32, 1248}) {
        auto cipher = CreateInstance<TCF_mars>();
        cipher->Init(key.data(), size, nullptr);
        EXPECT_TRUE(cipher->Initialized()) << size;
    }
}

TEST(MarsTest, GivenVectorIsTakenAsIs) {
    const std::vector<uint8_t> key = test::Hex(kAbcKey);
    const std::vector<uint8_t> iv = test::Hex("000102030405060708090a0b0c0d0e0f");
    auto cipher = CreateInstance<TCF_mars>();
    cipher->Init(key.data(), 160, iv.data());
    EXPECT_EQ(test::ToHex(cipher->InitVector(), 16), test::ToHex(iv));
    EXPECT_EQ(test::ToHex(cipher->ChainBlock(), 16), test::ToHex(iv));
    uint8_t block[16] = {};
    cipher->EncryptBlock(block, block);
    EXPECT_EQ(test::ToHex(block, 16), kAbcZeroBlock);
}

TEST(MarsTest, BlockCallsNeedAKey) {
    const std::vector<uint8_t> key = test::Hex(kAbcKey);
    auto cipher = CreateInstance<TCF_mars>();
    const uint8_t in[16] = {};
    uint8_t out[16];
    for (int stage = 0; stage < 2; ++stage) {  // fresh, then after Wipe
        SCOPED_TRACE(stage == 0 ? "before Init" : "after Wipe");
        std::fill(std::begin(out), std::end(out), uint8_t{0xA5});
        EXPECT_THROW(cipher->EncryptBlock(in, out), ECF_blockcipher);
        ExpectMessage([&] { cipher->DecryptBlock(in, out); }, "Cipher not initialized");
        EXPECT_EQ(test::ToHex(out, 16), "a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5");
        cipher->Init(key.data(), 160, nullptr);
        cipher->Wipe();
    }
    EXPECT_EQ(test::ToHex(cipher->ChainBlock(), 16), "ffffffffffffffffffffffffffffffff");
}

}  // namespace
}  // namespace vorrel
