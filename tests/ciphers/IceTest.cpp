#include <gtest/gtest.h>

#include <latch>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "ciphers/Ice.h"
#include "framework/Registry.h"
#include "support/BlockCipherChecks.h"
#include "support/Kat.h"

namespace vorrel {
namespace {

constexpr int32_t kIce = 20, kThinIce = 21, kIce2 = 22;
const std::map<std::string, int32_t> kSections = {{"Ice", kIce}, {"ThinIce", kThinIce}, {"Ice2", kIce2}};

constexpr const char* kPlain = "fedcba9876543210";

struct Triplet {
    int32_t id;
    const char* key;
    int32_t bits;
    const char* ct;  // of kPlain
};
// The validation triplets published with ICE.
constexpr Triplet kTriplets[3] = {
    {kIce, "deadbeef01234567", 64, "7d6ef1ef30d47a96"},
    {kThinIce, "deadbeef01234567", 64, "de240d83a00a9cc0"},
    {kIce2, "00112233445566778899aabbccddeeff", 128, "f94840d86972f21c"},
};

// Key bytes past Size div 8 are ignored and the rest is zero: each case must give the all-zero-key answer
// for the plaintext fedcba9876543210 from the reference vectors, at the variant's full round count.
TEST(IceTest, ShortKeysArePaddedWithZeroBytes) {
    const std::pair<int32_t, std::vector<test::KeyCase>> cases[] = {
        {kIce,
         {{4, "ffffffffffffffff", kPlain, "f028e565bc48ec7c"}, {60, "00000000000000ff", kPlain, "f028e565bc48ec7c"}}},
        {kThinIce,
         {{4, "ffffffffffffffff", kPlain, "6aa1192a88f54ca7"}, {60, "00000000000000ff", kPlain, "6aa1192a88f54ca7"}}},
        {kIce2,
         {{4, "ffffffffffffffffffffffffffffffff", kPlain, "2e376096c3ec144f"},
          {64, "0000000000000000ffffffffffffffff", kPlain, "2e376096c3ec144f"},
          {124, "000000000000000000000000000000ff", kPlain, "2e376096c3ec144f"}}},
    };
    for (const auto& c : cases) {
        test::OnNewBlockCipher(c.first,
                               [&](TCF_blockcipher& cipher) { test::ExpectBytesPastTheKeyIgnored(cipher, c.second); });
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
            if (cipher) results[t] = test::EncryptHex(*cipher, triplet.key, triplet.bits, kPlain);
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (std::size_t t = 0; t < kThreads; ++t) EXPECT_EQ(results[t], kTriplets[t % 3].ct) << "thread " << t;
    EXPECT_EQ(TCF_customice::SBoxBuildCount(), 1);

    // Every instance above has been wiped and freed; a new one still finds the tables.
    EXPECT_EQ(test::EncryptHex(*CreateInstance<TCF_ice>(), kTriplets[0].key, 64, kPlain), kTriplets[0].ct);
    EXPECT_EQ(TCF_customice::SBoxBuildCount(), 1);
}

TEST(IceTest, WipeLeavesTheSharedSBoxesAlone) {
    auto wiped = CreateInstance<TCF_ice>();
    auto keyed = CreateInstance<TCF_ice>();
    test::EncryptHex(*wiped, kTriplets[0].key, 64, kPlain);
    const std::vector<uint8_t> key = test::Hex(kTriplets[0].key);
    keyed->Init(key.data(), 64, nullptr);
    wiped->Wipe();
    EXPECT_EQ(test::EncryptHex(*keyed, kPlain), kTriplets[0].ct);
}

}  // namespace
}  // namespace vorrel
