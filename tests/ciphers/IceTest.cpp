#include <gtest/gtest.h>

#include <latch>
#include <map>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "ciphers/Ice.h"
#include "framework/Registry.h"
#include "support/Kat.h"

namespace vorrel {
namespace {

constexpr int32_t kIce = 20, kThinIce = 21, kIce2 = 22;
const std::map<std::string, int32_t> kSections = {{"Ice", kIce}, {"ThinIce", kThinIce}, {"Ice2", kIce2}};

struct Triplet {
    int32_t id;
    const char* key;
    int32_t bits;
    const char* ct;  // of the plaintext fedcba9876543210
};
// The validation triplets published with ICE.
constexpr Triplet kTriplets[3] = {
    {kIce, "deadbeef01234567", 64, "7d6ef1ef30d47a96"},
    {kThinIce, "deadbeef01234567", 64, "de240d83a00a9cc0"},
    {kIce2, "00112233445566778899aabbccddeeff", 128, "f94840d86972f21c"},
};

std::string EncryptHex(TCF_blockcipher& cipher, const std::string& key_hex, int32_t bits) {
    const std::vector<uint8_t> key = test::Hex(key_hex);
    const std::vector<uint8_t> pt = test::Hex("fedcba9876543210");
    cipher.Init(key.data(), bits, nullptr);
    uint8_t out[8];
    cipher.EncryptBlock(pt.data(), out);
    return test::ToHex(out, 8);
}

TEST(IceTest, KnownAnswers) { test::CheckBlockKat("ice.txt", kSections); }

TEST(IceTest, SelfTests) {
    EXPECT_TRUE(TCF_ice::SelfTest());
    EXPECT_TRUE(TCF_thinice::SelfTest());
    EXPECT_TRUE(TCF_ice2::SelfTest());
}

// Each passphrase record: keyed at its size with no vector, InitVector is E(zero block); the passphrase
// path takes the same leading digest bytes. A given vector is taken as it is.
TEST(IceTest, PassphraseRecordsGiveTheInitVector) {
    test::RegistryFixture registry;
    int checked = 0;
    for (const test::KatRecord& record : test::LoadKat("ice.txt")) {
        if (!record.Has("E(0)")) continue;
        SCOPED_TRACE(record.Where("ice.txt"));
        auto cipher = test::CreateBlockCipher(kSections.at(record.section));
        ASSERT_NE(cipher, nullptr);
        const std::vector<uint8_t> key = test::Hex(record.Get("key"));
        const std::string& passphrase = record.Get("passphrase");
        const std::string& expected = record.Get("E(0)");

        cipher->Init(key.data(), std::stoi(record.Get("bits")), nullptr);
        EXPECT_EQ(test::ToHex(cipher->InitVector(), 8), expected);
        EXPECT_EQ(test::ToHex(cipher->ChainBlock(), 8), expected);

        const std::vector<uint8_t> text = passphrase == "(empty)" ? std::vector<uint8_t>{} : test::Hex(passphrase);
        cipher->InitFromPassphrase(std::span<const uint8_t>(text));
        EXPECT_EQ(test::ToHex(cipher->InitVector(), 8), expected) << "passphrase path";

        const uint8_t vector[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        cipher->Init(key.data(), std::stoi(record.Get("bits")), vector);
        EXPECT_EQ(test::ToHex(cipher->ChainBlock(), 8), "0102030405060708");
        ++checked;
    }
    EXPECT_EQ(checked, 9);
}

// Key bytes past Size div 8 are ignored and the rest is zero: each case must give the all-zero-key answer
// for the plaintext fedcba9876543210 from the reference vectors, at the variant's full round count.
TEST(IceTest, ShortKeysArePaddedWithZeroBytes) {
    test::RegistryFixture registry;
    struct Case {
        int32_t id;
        int32_t bits;
        const char* key;
        const char* ct;
    };
    const Case cases[] = {
        {kIce, 4, "ffffffffffffffff", "f028e565bc48ec7c"},
        {kIce, 60, "00000000000000ff", "f028e565bc48ec7c"},
        {kThinIce, 4, "ffffffffffffffff", "6aa1192a88f54ca7"},
        {kThinIce, 60, "00000000000000ff", "6aa1192a88f54ca7"},
        {kIce2, 4, "ffffffffffffffffffffffffffffffff", "2e376096c3ec144f"},
        {kIce2, 64, "0000000000000000ffffffffffffffff", "2e376096c3ec144f"},
        {kIce2, 124, "000000000000000000000000000000ff", "2e376096c3ec144f"},
    };
    for (const Case& c : cases) {
        auto cipher = test::CreateBlockCipher(c.id);
        ASSERT_NE(cipher, nullptr);
        EXPECT_EQ(EncryptHex(*cipher, c.key, c.bits), c.ct) << c.id << " at " << c.bits << " bits";
    }
}

TEST(IceTest, RefusedSizesLeaveTheInstanceUnkeyed) {
    test::RegistryFixture registry;
    const uint8_t key[32] = {0xDE, 0xAD, 0xBE, 0xEF};
    const std::pair<int32_t, std::vector<int32_t>> cases[] = {
        {kIce, {72, 68, 0, -8, 62}},
        {kThinIce, {72, 68, 0, -8, 62}},
        {kIce2, {132, 136, 0, -8, 126}},
    };
    for (const auto& [id, sizes] : cases) {
        auto cipher = test::CreateBlockCipher(id);
        ASSERT_NE(cipher, nullptr);
        for (int32_t size : sizes) {
            SCOPED_TRACE(std::to_string(id) + " at " + std::to_string(size) + " bits");
            cipher->Init(key, cipher->MaxKeySize(), nullptr);
            try {
                cipher->Init(key, size, nullptr);
                ADD_FAILURE() << "accepted";
            } catch (const Exception& e) {
                EXPECT_STREQ(e.what(), "Invalid key size");
                EXPECT_STREQ(e.ClassName(), "Exception");
            }
            EXPECT_FALSE(cipher->Initialized());
        }
    }
}

TEST(IceTest, BlockCallsBeforeInitAndAfterWipeRaise) {
    test::RegistryFixture registry;
    for (const Triplet& triplet : kTriplets) {
        SCOPED_TRACE(triplet.id);
        auto cipher = test::CreateBlockCipher(triplet.id);
        ASSERT_NE(cipher, nullptr);
        for (int stage = 0; stage < 2; ++stage) {  // new, then keyed and wiped
            uint8_t in[8] = {}, out[8] = {0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5};
            for (bool encrypt : {true, false}) {
                try {
                    encrypt ? cipher->EncryptBlock(in, out) : cipher->DecryptBlock(in, out);
                    ADD_FAILURE() << "no exception, stage " << stage;
                } catch (const ECF_blockcipher& e) {
                    EXPECT_STREQ(e.what(), "Cipher not initialized");
                }
            }
            EXPECT_EQ(test::ToHex(out, 8), "a5a5a5a5a5a5a5a5") << "output written";
            EncryptHex(*cipher, "0123456789abcdef0123456789abcdef", cipher->MaxKeySize());
            cipher->Wipe();
            EXPECT_EQ(test::ToHex(cipher->InitVector(), 8), "ffffffffffffffff");
        }
        // A wiped instance keys again like a new one.
        EXPECT_EQ(EncryptHex(*cipher, triplet.key, triplet.bits), triplet.ct);
    }
}

// Instances constructed on many threads at the same moment: one build, and every thread sees it whole.
TEST(IceTest, SBoxesAreBuiltOnceAcrossThreads) {
    test::RegistryFixture registry;  // start-up constructs no instance, so the threads race for the build
    constexpr std::size_t kThreads = 12;
    std::latch start(static_cast<std::ptrdiff_t>(kThreads));
    std::vector<std::string> results(kThreads);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const Triplet& triplet = kTriplets[t % 3];
            start.arrive_and_wait();
            auto cipher = test::CreateBlockCipher(triplet.id);
            if (cipher) results[t] = EncryptHex(*cipher, triplet.key, triplet.bits);
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (std::size_t t = 0; t < kThreads; ++t) EXPECT_EQ(results[t], kTriplets[t % 3].ct) << "thread " << t;
    EXPECT_EQ(TCF_customice::SBoxBuildCount(), 1);

    // Every instance above has been wiped and freed; a new one still finds the tables.
    EXPECT_EQ(EncryptHex(*CreateInstance<TCF_ice>(), kTriplets[0].key, 64), kTriplets[0].ct);
    EXPECT_EQ(TCF_customice::SBoxBuildCount(), 1);
}

TEST(IceTest, WipeLeavesTheSharedSBoxesAlone) {
    auto wiped = CreateInstance<TCF_ice>();
    auto keyed = CreateInstance<TCF_ice>();
    EncryptHex(*wiped, kTriplets[0].key, 64);
    const std::vector<uint8_t> key = test::Hex(kTriplets[0].key);
    keyed->Init(key.data(), 64, nullptr);
    wiped->Wipe();
    const std::vector<uint8_t> pt = test::Hex("fedcba9876543210");
    uint8_t out[8];
    keyed->EncryptBlock(pt.data(), out);
    EXPECT_EQ(test::ToHex(out, 8), kTriplets[0].ct);
}

}  // namespace
}  // namespace vorrel
