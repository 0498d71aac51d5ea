#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "framework/Sha1.h"
#include "framework/Sha1Batch.h"
#include "support/Kat.h"

namespace vorrel {
namespace {

// What the CPU offers, read from the kernel's flags rather than from the unit under test.
bool CpuFlag(const std::string& flag) {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        if (line.rfind("flags", 0) != 0) continue;
        std::istringstream words(line);
        std::string word;
        while (words >> word) {
            if (word == flag) return true;
        }
        return false;
    }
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

struct PathCase {
    Sha1BatchPath path;
    const char* cpu_flag;  // nullptr: always there
};

class Sha1BatchPaths : public testing::TestWithParam<PathCase> {
protected:
    void SetUp() override {
        const PathCase& c = GetParam();
        const bool cpu = c.cpu_flag == nullptr || CpuFlag(c.cpu_flag);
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

TEST_P(Sha1BatchPaths, RandomMessagesMatchTheGeneralHash) {
    std::mt19937 random(20261221U);  // NOLINT(cert-msc32-c,cert-msc51-cpp): fixed seed, a failure repeats
    std::uniform_int_distribution<int> byte(0, 255);
    // Lengths on both sides of the one-block limit, and every batch size.
    std::uniform_int_distribution<std::size_t> length(0, 70);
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
        for (std::size_t i = 0; i < count; ++i)
            ASSERT_EQ(test::ToHex(digests[i], 20), Reference(bodies[i])) << "round " << round << " lane " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(All, Sha1BatchPaths,
                         testing::Values(PathCase{Sha1BatchPath::kPortable, nullptr},
                                         PathCase{Sha1BatchPath::kAvx2, "avx2"},
                                         PathCase{Sha1BatchPath::kAvx512, "avx512f"}),
                         [](const testing::TestParamInfo<PathCase>& param_info) {
                             return std::string(Sha1BatchPathName(param_info.param.path));
                         });

}  // namespace
}  // namespace vorrel
