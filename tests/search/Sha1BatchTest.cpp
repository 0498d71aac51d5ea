#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "framework/Sha1.h"
#include "search/Sha1Batch.h"
#include "support/CpuFlags.h"
#include "support/Kat.h"

namespace vorrel {
namespace {

// What the CPU offers, read from the kernel's flags rather than from the unit under test.
bool CpuFlag(const std::string& flag) {
    if (const std::optional<bool> listed = test::CpuInfoListsFlag(flag)) return *listed;
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
    if (flag == "avx2") return __builtin_cpu_supports("avx2") != 0;
    if (flag == "avx512f") return __builtin_cpu_supports("avx512f") != 0;
#endif
    return false;
}

std::string Reference(const std::vector<uint8_t>& message) {
    TCF_sha1 hash;
    hash.Init();
    hash.Update(message.data(), static_cast<int32_t>(message.size()));
    uint8_t digest[20];
    hash.Final(digest);
    return test::ToHex(digest, 20);
}

// Lane's digest from SHA-1's final state words, each big-endian as the standard writes the digest.
std::string ColumnHex(const uint32_t (*columns)[kSha1BatchLanes], std::size_t lane) {
    uint8_t digest[20];
    for (std::size_t i = 0; i < 5; ++i) {
        for (std::size_t k = 0; k < 4; ++k) digest[4 * i + k] = static_cast<uint8_t>(columns[i][lane] >> (24 - 8 * k));
    }
    return test::ToHex(digest, 20);
}

struct PathCase {
    Sha1BatchPath path;
    const char* cpu_flag;  // nullptr: always there; else every flag named, space-separated
};

class Sha1BatchPaths : public testing::TestWithParam<PathCase> {
protected:
    void SetUp() override {
        const PathCase& c = GetParam();
        bool cpu = true;
        if (c.cpu_flag != nullptr) {
            std::istringstream flags(c.cpu_flag);
            for (std::string flag; flags >> flag;) cpu = cpu && CpuFlag(flag);
        }
        // A CPU with the instructions must run the path: a silent fallback would hide a broken detection.
        ASSERT_EQ(ForceSha1BatchPath(c.path), cpu) << Sha1BatchPathName(c.path);
        if (!cpu) GTEST_SKIP() << "the CPU lacks " << c.cpu_flag;
        ASSERT_EQ(Sha1BatchActivePath(), c.path);
    }
    void TearDown() override { ResetSha1BatchPath(); }
};

TEST_P(Sha1BatchPaths, PublishedVectorsInEveryLane) {
    // FIPS 180-1 Appendix A ("abc"), and the digest of the empty message.
    const std::vector<uint8_t> abc = {'a', 'b', 'c'};
    for (std::size_t lane = 0; lane < kSha1BatchLanes; ++lane) {
        std::vector<Sha1Message> messages(kSha1BatchLanes, Sha1Message{nullptr, 0});
        messages[lane] = {abc.data(), abc.size()};
        uint8_t digests[kSha1BatchLanes][kSha1DigestBytes];
        Sha1Batch(messages.data(), messages.size(), digests);
        for (std::size_t i = 0; i < kSha1BatchLanes; ++i) {
            EXPECT_EQ(test::ToHex(digests[i], 20), i == lane ? "a9993e364706816aba3e25717850c26c9cd0d89d"
                                                             : "da39a3ee5e6b4b0d3255bfef95601890afd80709")
                << "lane " << lane << " message " << i;
        }
    }
}

TEST_P(Sha1BatchPaths, DigestsFromAnIndependentHash) {
    // Byte k of the n-byte message is 7k + n (mod 256); digests from Python's hashlib. Lengths at every word
    // boundary that matters for the padding, up to one past the one-block limit and a whole block.
    const struct {
        std::size_t size;
        const char* digest;
    } kCases[] = {
        {0, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},  {1, "bf8b4530d8d246dd74ac53a13471bba17941dff7"},
        {3, "4201de9f98cb0a9b8cf52398be7802b55d45266a"},  {4, "e8780d9ec384e7a26db2a77bb177d51238bf7573"},
        {8, "fc1bbedc70772da6ffc4c111c3512a8af859de42"},  {11, "11954da11eea38e4d96d9c63e5987faf48b2f88e"},
        {12, "0342934a0fee0fbee8e386fd8f6719376c331133"}, {19, "e114bef957ae49d1b85d39b99b2b83c1b5ce650c"},
        {20, "e268fedef6a92518c93eaf5dcc5c38ed07b65b93"}, {31, "fa8eab37d81e63ebb5fa34279b4db0c337b17f79"},
        {32, "42e4282067b7d9f26b4a0de765d01994c3863346"}, {52, "786b7c8c7efafe94c36c6971d62bd624c138812b"},
        {55, "63ac9708fb581dd150d3647549f9e0cb51dcf1df"}, {56, "5a0c4d0eb2f15e05bbbff6b8dada9ae767fc03f0"},
        {64, "5f55a35e13f1865e7ffc22dca1275b1a49b0ff56"},
    };
    constexpr std::size_t kCount = std::size(kCases);
    std::vector<std::vector<uint8_t>> bodies;
    for (const auto& c : kCases) {
        std::vector<uint8_t> body(c.size);
        for (std::size_t k = 0; k < c.size; ++k) body[k] = static_cast<uint8_t>(7 * k + c.size);
        bodies.push_back(body);
    }
    // All in one batch (long ones among them), then each short one alone in a batch of copies of itself.
    std::vector<Sha1Message> messages;
    messages.reserve(bodies.size());
    for (const auto& body : bodies) messages.push_back({body.data(), body.size()});
    uint8_t digests[kSha1BatchLanes][kSha1DigestBytes];
    Sha1Batch(messages.data(), kCount, digests);
    for (std::size_t i = 0; i < kCount; ++i) EXPECT_EQ(test::ToHex(digests[i], 20), kCases[i].digest) << kCases[i].size;
    // The state columns too, whole batches and partial ones.
    Sha1BatchScratch scratch;
    uint32_t columns[5][kSha1BatchLanes];
    for (const std::size_t count : {kCount, std::size_t{1}, std::size_t{7}}) {
        Sha1BatchColumns(messages.data(), count, columns, scratch);
        for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(ColumnHex(columns, i), kCases[i].digest) << kCases[i].size;
    }
    for (std::size_t i = 0; i < kCount; ++i) {
        std::vector<Sha1Message> same(kSha1BatchLanes, messages[i]);
        Sha1Batch(same.data(), same.size(), digests);
        for (std::size_t lane = 0; lane < kSha1BatchLanes; ++lane)
            EXPECT_EQ(test::ToHex(digests[lane], 20), kCases[i].digest) << kCases[i].size << " lane " << lane;
        Sha1BatchColumns(same.data(), same.size(), columns, scratch);
        for (std::size_t lane = 0; lane < kSha1BatchLanes; ++lane)
            EXPECT_EQ(ColumnHex(columns, lane), kCases[i].digest) << kCases[i].size << " column lane " << lane;
    }
}

TEST_P(Sha1BatchPaths, RandomMessagesMatchTheGeneralHash) {
    std::mt19937 random(20261221U);  // NOLINT(cert-msc32-c,cert-msc51-cpp): fixed seed, a failure repeats
    std::uniform_int_distribution<int> byte(0, 255);
    // Lengths on both sides of the one-block limit, and every batch size.
    std::uniform_int_distribution<std::size_t> length(0, 70);
    Sha1BatchScratch scratch;
    uint32_t columns[5][kSha1BatchLanes];
    for (int round = 0; round < 300; ++round) {
        const std::size_t count = 1 + static_cast<std::size_t>(round) % kSha1BatchLanes;
        std::vector<std::vector<uint8_t>> bodies(count);
        std::vector<Sha1Message> messages;
        for (std::vector<uint8_t>& body : bodies) {
            body.resize(round < 56 ? static_cast<std::size_t>(round) : length(random));
            for (uint8_t& b : body) b = static_cast<uint8_t>(byte(random));
            messages.push_back({body.data(), body.size()});
        }
        uint8_t digests[kSha1BatchLanes][kSha1DigestBytes];
        Sha1Batch(messages.data(), count, digests);
        Sha1BatchColumns(messages.data(), count, columns, scratch);
        for (std::size_t i = 0; i < count; ++i) {
            ASSERT_EQ(test::ToHex(digests[i], 20), Reference(bodies[i])) << "round " << round << " lane " << i;
            ASSERT_EQ(ColumnHex(columns, i), Reference(bodies[i])) << "round " << round << " column lane " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(All, Sha1BatchPaths,
                         testing::Values(PathCase{Sha1BatchPath::kPortable, nullptr},
                                         PathCase{Sha1BatchPath::kAvx2, "avx2"},
                                         PathCase{Sha1BatchPath::kAvx512, "avx512f avx512bw avx512vl"}),
                         [](const testing::TestParamInfo<PathCase>& param_info) {
                             return std::string(Sha1BatchPathName(param_info.param.path));
                         });

}  // namespace
}  // namespace vorrel
