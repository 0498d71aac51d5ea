// The search's own keying against the cipher classes, whose known answers are tested elsewhere: the verifier's
// plaintext in both modes as the decryption run's 16-byte call makes it, and each option's kernel through its
// interface from message to lane mask, against TCF_sha1 and the class.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "ciphers/Algorithms.h"
#include "ciphers/Blowfish.h"
#include "ciphers/Rijndael.h"
#include "format/FileFormat.h"
#include "framework/AlgorithmIds.h"
#include "framework/Helpers.h"
#include "framework/Registry.h"
#include "framework/Sha1.h"
#include "search/SearchBlowfish.h"
#include "search/SearchCast.h"
#include "search/SearchDES.h"
#include "search/SearchGost.h"
#include "search/SearchIce.h"
#include "search/SearchKernel.h"
#include "search/SearchMars.h"
#include "search/SearchMisty1.h"
#include "search/SearchRC2.h"
#include "search/SearchRC4.h"
#include "search/SearchRC5.h"
#include "search/SearchRijndael.h"
#include "search/SearchTwofish.h"
#include "support/CpuFlags.h"

namespace vorrel {
namespace {

std::vector<uint8_t> RunDecrypts(TCF_blockcipher& cipher, const uint8_t* digest, const uint8_t* verifier,
                                 uint8_t mode) {
    cipher.Init(digest, 160, nullptr);
    cipher.CipherMode = static_cast<TCF_ciphermode>(mode);
    std::vector<uint8_t> plain(16);
    cipher.Decrypt(verifier, plain.data(), 16);
    return plain;
}

// Rounds of random keys and verifiers, keyed one to `lanes` at a time; every lane is checked.
template <typename Key, typename SetKeys, typename Verify>
void CheckKernel(TCF_blockcipher& cipher, std::size_t lanes, SetKeys set_keys, Verify verify) {
    std::mt19937 random(7U);  // NOLINT(cert-msc32-c,cert-msc51-cpp): fixed seed, a failure repeats
    std::vector<Key> keys(lanes);
    for (int round = 0; round < 60; ++round) {
        const std::size_t count = 1 + static_cast<std::size_t>(round) % lanes;
        std::vector<std::array<uint8_t, 20>> digests(count);
        std::vector<const uint8_t*> pointers;
        for (auto& digest : digests) {
            for (uint8_t& b : digest) b = static_cast<uint8_t>(random());
            pointers.push_back(digest.data());
        }
        set_keys(pointers.data(), count, keys.data());
        for (std::size_t lane = 0; lane < count; ++lane) {
            uint8_t verifier[16];
            for (uint8_t& b : verifier) b = static_cast<uint8_t>(random());
            for (const uint8_t mode : {uint8_t{cmCFBblock}, uint8_t{cmCBC}}) {
                std::vector<uint8_t> got(16);
                verify(keys[lane], verifier, mode, got.data());
                ASSERT_EQ(got, RunDecrypts(cipher, digests[lane].data(), verifier, mode))
                    << "round " << round << " lane " << lane << " mode " << int{mode};
            }
        }
    }
}

// Every flag named is in /proc/cpuinfo's first flags line: the CPU's own word, not the code's detection.
bool CpuHasFlags(std::initializer_list<const char*> flags) {
    return std::all_of(flags.begin(), flags.end(),
                       [](const char* flag) { return test::CpuInfoListsFlag(flag).value_or(false); });
}

class RijndaelSearchPaths : public testing::TestWithParam<RijndaelSearchPath> {
protected:
    void SetUp() override {
        const bool cpu = GetParam() == RijndaelSearchPath::kVaes512
                             ? CpuHasFlags({"aes", "vaes", "avx512f", "avx512bw"})
                             : CpuHasFlags({"aes"});
        // A CPU with the instructions must run the path: a silent fallback would hide a broken detection.
        ASSERT_EQ(ForceRijndaelSearchPath(GetParam()), cpu) << RijndaelSearchPathName(GetParam());
        if (!cpu) GTEST_SKIP() << "the CPU lacks the instructions of " << RijndaelSearchPathName(GetParam());
    }
    void TearDown() override { ResetRijndaelSearchPath(); }
};

// A verifier that lane's key opens in this mode: a plaintext with equal halves, encrypted by the class as the
// encryption run's 16-byte call does.
std::vector<uint8_t> OpeningVerifier(TCF_blockcipher& cipher, const uint8_t* digest, uint8_t mode, uint8_t seed) {
    cipher.Init(digest, 160, nullptr);
    cipher.CipherMode = static_cast<TCF_ciphermode>(mode);
    uint8_t plain[16];
    for (std::size_t i = 0; i < 8; ++i) plain[i] = plain[i + 8] = static_cast<uint8_t>(seed + 31 * i);
    std::vector<uint8_t> verifier(16);
    cipher.Encrypt(plain, verifier.data(), 16);
    return verifier;
}

// The batch's keys for the first count digests against the class, in each mode given: the plaintexts of a random
// verifier, and a verifier made for one lane opens that lane alone (made for a lane past count, none).
void CheckBatch(TCF_blockcipher& cipher, const RijndaelSearchBatch& batch,
                const std::vector<std::array<uint8_t, 20>>& digests, const std::vector<uint8_t>& modes,
                std::mt19937& random) {
    const std::size_t count = digests.size();
    for (const uint8_t mode : modes) {
        uint8_t verifier[16];
        for (uint8_t& b : verifier) b = static_cast<uint8_t>(random());
        uint8_t plains[kRijndaelSearchLanes][16];
        RijndaelSearchPlains(batch, count, verifier, mode, plains);
        for (std::size_t lane = 0; lane < count; ++lane) {
            ASSERT_EQ(std::vector<uint8_t>(plains[lane], plains[lane] + 16),
                      RunDecrypts(cipher, digests[lane].data(), verifier, mode))
                << "count " << count << " lane " << lane << " mode " << int{mode};
        }
        const std::size_t lane = random() % count;
        const std::vector<uint8_t> opening =
            OpeningVerifier(cipher, digests[lane].data(), mode, static_cast<uint8_t>(count));
        EXPECT_EQ(RijndaelSearchOpens(batch, count, opening.data(), mode), 1U << lane)
            << "count " << count << " mode " << int{mode};
        if (lane > 0) {
            EXPECT_EQ(RijndaelSearchOpens(batch, lane, opening.data(), mode), 0U);
        }
        EXPECT_EQ(RijndaelSearchOpens(batch, count, verifier, mode), 0U);
    }
}

std::vector<std::array<uint8_t, 20>> RandomDigests(std::size_t count, std::mt19937& random) {
    std::vector<std::array<uint8_t, 20>> digests(count);
    for (auto& digest : digests) {
        for (uint8_t& b : digest) b = static_cast<uint8_t>(random());
    }
    return digests;
}

// Each set of tests the keys are made for (the code differs).
struct TestsCase {
    unsigned tests;
    std::vector<uint8_t> modes;
};
const TestsCase kTestsCases[] = {{kRijndaelSearchCfb, {cmCFBblock}},
                                 {kRijndaelSearchCbc, {cmCBC}},
                                 {kRijndaelSearchCfb | kRijndaelSearchCbc, {cmCFBblock, cmCBC}}};

TEST_P(RijndaelSearchPaths, AgreesWithItsClass) {
    std::unique_ptr<TCF_rijndael> cipher = CreateInstance<TCF_rijndael>();
    std::mt19937 random(7U);  // NOLINT(cert-msc32-c,cert-msc51-cpp): fixed seed, a failure repeats
    RijndaelSearchBatch batch;
    for (const TestsCase& c : kTestsCases) {
        for (std::size_t count = 1; count <= kRijndaelSearchLanes; ++count) {
            const auto digests = RandomDigests(count, random);
            std::vector<const uint8_t*> pointers;
            pointers.reserve(digests.size());
            for (const auto& digest : digests) pointers.push_back(digest.data());
            RijndaelSearchKeyDigests(pointers.data(), count, c.tests, batch);
            SCOPED_TRACE("tests " + std::to_string(c.tests));
            CheckBatch(*cipher, batch, digests, c.modes, random);
        }
    }
}

// One batch keyed from SHA-1 state words while the next is hashed: the keys against the class, the next batch's
// words against the general hash (its digest bytes big-endian), at every message length class of the batch
// SHA-1 (up to 11, 23 and 55 bytes, and longer ones, which take the path one after the other).
TEST_P(RijndaelSearchPaths, HashAndKeyAgreesWithTheClassAndTheHash) {
    std::unique_ptr<TCF_rijndael> cipher = CreateInstance<TCF_rijndael>();
    std::mt19937 random(11U);  // NOLINT(cert-msc32-c,cert-msc51-cpp): fixed seed, a failure repeats
    RijndaelSearchBatch batch;
    Sha1BatchScratch scratch;
    const std::size_t kLongest[] = {0, 11, 23, 55, 64};
    for (const TestsCase& c : kTestsCases) {
        for (int round = 0; round < 30; ++round) {
            const std::size_t count = 1 + random() % kRijndaelSearchLanes;
            const std::size_t next_count = 1 + random() % kRijndaelSearchLanes;
            const std::size_t longest = kLongest[static_cast<std::size_t>(round) % std::size(kLongest)];
            const auto digests = RandomDigests(count, random);
            uint32_t columns[5][kSha1BatchLanes] = {};
            for (std::size_t lane = 0; lane < count; ++lane) {
                for (std::size_t i = 0; i < 5; ++i) columns[i][lane] = LoadBE32(digests[lane].data() + 4 * i);
            }
            std::vector<std::vector<uint8_t>> bodies(next_count);
            std::vector<Sha1Message> next;
            for (std::size_t lane = 0; lane < next_count; ++lane) {
                // The longest of the class in one lane, so the batch is of that class.
                bodies[lane].resize(lane == 0 ? longest : random() % (longest + 1));
                for (uint8_t& b : bodies[lane]) b = static_cast<uint8_t>(random());
                next.push_back({bodies[lane].data(), bodies[lane].size()});
            }
            uint32_t next_columns[5][kSha1BatchLanes];
            // No verifier on the way; one, with the keys kept for others; one, and no other expected (the CBC
            // test of another verifier then takes the other inverse cipher).
            const int verify = round % 3;
            const std::size_t opener = random() % count;
            const uint8_t mode = c.modes.back();
            const std::vector<uint8_t> opening = OpeningVerifier(*cipher, digests[opener].data(), mode, 3);
            uint32_t opens[2] = {7, 7};
            RijndaelSearchHashAndKey(next.data(), next_count, next_columns, scratch, columns, count,
                                     c.tests | (verify == 2 ? kRijndaelSearchOneVerifier : 0), batch,
                                     verify > 0 ? opening.data() : nullptr, opens);
            SCOPED_TRACE("tests " + std::to_string(c.tests) + " longest " + std::to_string(longest) + " verify " +
                         std::to_string(verify));
            if (verify > 0) {
                EXPECT_EQ(opens[mode == cmCBC ? 1 : 0], 1U << opener);
                EXPECT_EQ(opens[mode == cmCBC ? 0 : 1], 0U);
            }
            CheckBatch(*cipher, batch, digests, c.modes, random);
            for (std::size_t lane = 0; lane < next_count; ++lane) {
                TCF_sha1 hash;
                hash.Init();
                hash.Update(bodies[lane].data(), static_cast<int32_t>(bodies[lane].size()));
                uint8_t expected[20];
                hash.Final(expected);
                for (std::size_t i = 0; i < 5; ++i)
                    ASSERT_EQ(next_columns[i][lane], LoadBE32(expected + 4 * i)) << "lane " << lane << " word " << i;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(All, RijndaelSearchPaths,
                         testing::Values(RijndaelSearchPath::kAesNi, RijndaelSearchPath::kVaes512),
                         [](const testing::TestParamInfo<RijndaelSearchPath>& param_info) {
                             return std::string(RijndaelSearchPathName(param_info.param));
                         });

TEST(SearchKernelsTest, BlowfishAgreesWithItsClass) {
    std::unique_ptr<TCF_blowfish> cipher = CreateInstance<TCF_blowfish>();
    CheckKernel<BlowfishSearchKey>(*cipher, kBlowfishSearchLanes, BlowfishSearchSetKeys, BlowfishSearchVerifier);
    // The rounds the CPU check passes over where the CPU has BMI.
    CheckKernel<BlowfishSearchKey>(*cipher, kBlowfishSearchLanes, BlowfishSearchSetKeysPortable,
                                   BlowfishSearchVerifier);
}

// ---- Each kernel through its interface: messages hashed as the search hashes them, the lane masks against
// TCF_sha1's digest keyed into a fresh instance of the class and tried with VerifierOpens ----

struct KernelCase {
    const char* name;
    int32_t id;
    std::unique_ptr<SearchKernel> (*make)();
    // The CPU flags the kernel needs; without them make must give null.
    std::vector<const char*> flags;
    // Whether this build has the kernel at all.
    bool built = true;
};

// Windows builds leave out the AVX-512 kernels whose vectors spill: the bit-sliced DES (ciphers/DESRoundsBitslice.h
// says why), CAST, MISTY1, RC2 and the wide Twofish, for the same reason.
#ifdef _WIN32
constexpr bool kWideKernelsBuilt = false;
#else
constexpr bool kWideKernelsBuilt = true;
#endif

void PrintTo(const KernelCase& c, std::ostream* os) { *os << c.name; }

// The lane counts a group is tried at: every count up to 17, then around each power of two up to the kernel's
// lanes, and the full group.
std::vector<std::size_t> LaneCounts(std::size_t lanes) {
    std::vector<std::size_t> counts;
    for (std::size_t n = 1; n <= std::min<std::size_t>(lanes, 17); ++n) counts.push_back(n);
    for (std::size_t p = 32; p <= lanes; p *= 2) {
        for (const std::size_t n : {p - 1, p, p + 1}) {
            if (n > 17 && n <= lanes) counts.push_back(n);
        }
    }
    if (counts.back() != lanes) counts.push_back(lanes);
    return counts;
}

class KernelCases : public testing::TestWithParam<KernelCase> {
protected:
    AlgorithmsScope algorithms_;  // the generic kernel and the expected values take the class by Id
};

// One SHA-1 batch of columns, aligned as the search's (the kernels load them whole).
struct alignas(64) ColumnBatch {
    uint32_t words[5][kSha1BatchLanes];
};

// A verifier the class keyed from digest opens in this mode: equal halves through the encryption run's call.
std::array<uint8_t, 16> OpeningFor(int32_t id, const uint8_t* digest, uint8_t mode, uint8_t seed) {
    std::unique_ptr<TCF_cipher> cipher = CreateCipherById(id);
    cipher->Init(digest, std::min(cipher->MaxKeySize(), 160), nullptr);
    ApplyModeValue(*cipher, mode);
    std::array<uint8_t, 16> plain{};
    const std::size_t start = static_cast<std::size_t>(seed) * 7;
    for (std::size_t i = 0; i < 8; ++i) {
        plain.at(i) = static_cast<uint8_t>(start + 13 * i);
        plain.at(i + 8) = plain.at(i);
    }
    std::array<uint8_t, 16> verifier{};
    cipher->Encrypt(plain.data(), verifier.data(), 16);
    cipher->Wipe();
    return verifier;
}

TEST_P(KernelCases, AgreesWithTheHashAndTheClassAtEveryLaneCount) {
    const KernelCase& c = GetParam();
    std::unique_ptr<SearchKernel> kernel = c.make();
    const bool cpu = c.built && std::all_of(c.flags.begin(), c.flags.end(), [](const char* flag) {
                         return test::CpuInfoListsFlag(flag).value_or(false);
                     });
    // A CPU with the instructions must run the kernel: a silent fallback would hide a broken detection.
    ASSERT_EQ(kernel != nullptr, cpu) << c.name;
    if (!kernel) GTEST_SKIP() << "the CPU lacks the instructions of " << c.name;
    const std::size_t lanes = kernel->Lanes();
    ASSERT_LE(lanes, kSearchMaxLanes);
    std::mt19937 random(23U);  // NOLINT(cert-msc32-c,cert-msc51-cpp): fixed seed, a failure repeats
    // The batch SHA-1's message length classes: up to 11, 23 and 55 bytes, and longer (two blocks).
    const std::size_t kLongest[] = {11, 23, 55, 80};
    const std::vector<std::vector<uint8_t>> kModes = {{cmCFBblock}, {cmCBC}, {cmCFBblock, cmCBC}};
    std::unique_ptr<TCF_cipher> cipher = CreateCipherById(c.id);
    const int32_t bits = std::min(cipher->MaxKeySize(), 160);
    // Room for a group that starts past the first Key's lanes, where the kernel has fewer than the most.
    const std::size_t group_lanes = std::min(kSearchMaxLanes, 2 * lanes) - 1;
    std::vector<ColumnBatch> columns(kSearchMaxBatches + 1);
    std::vector<std::array<uint8_t, kSha1DigestBytes>> digests(kSearchMaxLanes + kSha1BatchLanes);
    Sha1BatchScratch scratch;
    std::size_t round = 0;
    for (const std::size_t count : LaneCounts(lanes)) {
        const std::size_t longest = kLongest[round % std::size(kLongest)];
        const std::vector<uint8_t>& modes = kModes[round % kModes.size()];
        // A second Key of a group past its first Key's lanes, where the group has room.
        const std::size_t first = (round % 2 == 1 && lanes + count <= group_lanes) ? lanes : 0;
        ++round;
        SCOPED_TRACE("count " + std::to_string(count) + " first " + std::to_string(first) + " longest " +
                     std::to_string(longest) + " modes " + std::to_string(modes.size()));
        // Messages hashed a batch at a time, as the search does, and by the general hash for the expected keys;
        // one more candidate past the keyed ones, which no lane may report.
        const std::size_t hashed = first + count + 1;
        std::vector<std::vector<uint8_t>> messages(hashed);
        std::vector<std::array<uint8_t, 20>> expected(hashed);
        for (std::size_t lane = 0; lane < hashed; ++lane) {
            messages[lane].resize(lane % 16 == 0 ? longest : random() % (longest + 1));
            for (uint8_t& b : messages[lane]) b = static_cast<uint8_t>(random());
            TCF_sha1 hash;
            hash.Init();
            hash.Update(messages[lane].data(), static_cast<int32_t>(messages[lane].size()));
            hash.Final(expected[lane].data());
        }
        for (std::size_t b = 0; kSha1BatchLanes * b < hashed; ++b) {
            std::vector<Sha1Message> batch;
            for (std::size_t i = kSha1BatchLanes * b; i < std::min(hashed, kSha1BatchLanes * (b + 1)); ++i)
                batch.push_back({messages[i].data(), messages[i].size()});
            Sha1BatchColumns(batch.data(), batch.size(), columns[b].words, scratch);
            Sha1ColumnsToDigests(columns[b].words, batch.size(),
                                 reinterpret_cast<uint8_t(*)[kSha1DigestBytes]>(digests[kSha1BatchLanes * b].data()));
        }
        SearchGroup group;
        group.columns = &columns.front().words;
        group.digests = reinterpret_cast<const uint8_t(*)[kSha1DigestBytes]>(digests.data());
        group.count = hashed;
        kernel->Key(group, first, count, modes);
        // A random verifier, ones made to open one lane in each mode, and each of those with its last byte
        // changed: for the stream cipher the plaintext halves then differ in their last byte alone.
        std::vector<std::array<uint8_t, 16>> verifiers(1);
        for (uint8_t& b : verifiers[0]) b = static_cast<uint8_t>(random());
        for (const uint8_t mode : modes) {
            const std::size_t opener = first + random() % count;
            verifiers.push_back(OpeningFor(c.id, expected[opener].data(), mode, static_cast<uint8_t>(round)));
        }
        const std::size_t openers = verifiers.size();
        for (std::size_t v = 1; v < openers; ++v) {
            verifiers.push_back(verifiers[v]);
            verifiers.back()[15] ^= 0x40U;
        }
        const auto past = OpeningFor(c.id, expected[first + count].data(), modes[0], 1);
        for (const auto& verifier : verifiers) {
            SearchLaneMask opens[2];
            kernel->Test(verifier.data(), modes, opens);
            std::size_t opened = 0;
            for (std::size_t lane = 0; lane < count; ++lane) {
                cipher->Init(expected[first + lane].data(), bits, nullptr);
                for (std::size_t m = 0; m < modes.size(); ++m) {
                    const bool want = VerifierOpens(*cipher, verifier.data(), modes[m]);
                    opened += want ? 1 : 0;
                    ASSERT_EQ(opens[m].Test(lane), want) << "lane " << lane << " mode " << int{modes[m]};
                }
            }
            for (std::size_t m = 0; m < modes.size(); ++m) {
                for (std::size_t lane = count; lane < 64 * SearchLaneMask::Words(count); ++lane)
                    ASSERT_FALSE(opens[m].Test(lane)) << "lane past count " << lane;
            }
            if (&verifier != &verifiers[0] && &verifier < &verifiers[openers]) {
                EXPECT_GE(opened, 1U);
            }
        }
        SearchLaneMask opens[2];
        kernel->Test(past.data(), modes, opens);
        EXPECT_EQ(opens[0].FirstWith(opens[modes.size() - 1], count), kSearchMaxLanes) << "the candidate past count";
    }
    // After Wipe a lane that opened no longer does, the group's first and its last (a kernel of several
    // register groups keeps them apart): a Wipe that leaves the keys and chaining values shows here (one that
    // wipes only part of a group's may not). The generic kernel's class refuses a wiped key instead.
    if (std::string(c.name).rfind("generic", 0) == 0) return;
    const std::size_t count = lanes;
    SearchGroup group;
    group.columns = &columns.front().words;
    group.digests = reinterpret_cast<const uint8_t(*)[kSha1DigestBytes]>(digests.data());
    group.count = count;
    const std::vector<uint8_t> modes = {cmCFBblock, cmCBC};
    kernel->Key(group, 0, count, modes);
    for (const std::size_t lane : {std::size_t{0}, count - 1}) {
        std::array<std::array<uint8_t, kSha1DigestBytes>, kSha1BatchLanes> batch{};
        Sha1ColumnsToDigests(columns[lane / kSha1BatchLanes].words, kSha1BatchLanes,
                             reinterpret_cast<uint8_t(*)[kSha1DigestBytes]>(batch.data()));
        for (std::size_t m = 0; m < 2; ++m) {
            const auto verifier = OpeningFor(c.id, batch.at(lane % kSha1BatchLanes).data(), modes[m], 9);
            SearchLaneMask opens[2];
            kernel->Test(verifier.data(), modes, opens);
            ASSERT_TRUE(opens[m].Test(lane)) << "lane " << lane << " mode " << m;
            kernel->Wipe();
            kernel->Test(verifier.data(), modes, opens);
            EXPECT_FALSE(opens[m].Test(lane)) << "lane " << lane << " mode " << m << ": it still opens after Wipe";
            kernel->Key(group, 0, count, modes);
        }
    }
    kernel->Wipe();
}

// Every lane of a full group opens the verifier made for it, in each mode, and no other lane does: the random
// lanes above may never reach a given lane of a wide kernel's later registers in a given mode.
TEST_P(KernelCases, EveryLaneOfAFullGroupOpensItsOwnVerifier) {
    const KernelCase& c = GetParam();
    std::unique_ptr<SearchKernel> kernel = c.make();
    if (!kernel) GTEST_SKIP() << "the CPU lacks the instructions of " << c.name;
    const std::size_t lanes = kernel->Lanes();
    std::mt19937 random(31U);  // NOLINT(cert-msc32-c,cert-msc51-cpp): fixed seed, a failure repeats
    std::vector<ColumnBatch> columns(kSearchMaxBatches);
    std::vector<std::array<uint8_t, kSha1DigestBytes>> digests(lanes);
    for (std::size_t lane = 0; lane < lanes; ++lane) {
        for (uint8_t& b : digests[lane]) b = static_cast<uint8_t>(random());
        for (std::size_t i = 0; i < 5; ++i)
            columns[lane / kSha1BatchLanes].words[i][lane % kSha1BatchLanes] = LoadBE32(digests[lane].data() + 4 * i);
    }
    SearchGroup group;
    group.columns = &columns.front().words;
    group.digests = reinterpret_cast<const uint8_t(*)[kSha1DigestBytes]>(digests.data());
    group.count = lanes;
    const std::vector<uint8_t> modes = {cmCFBblock, cmCBC};
    kernel->Key(group, 0, lanes, modes);
    for (std::size_t lane = 0; lane < lanes; ++lane) {
        for (std::size_t m = 0; m < modes.size(); ++m) {
            const auto verifier = OpeningFor(c.id, digests[lane].data(), modes[m], static_cast<uint8_t>(lane));
            SearchLaneMask opens[2];
            kernel->Test(verifier.data(), modes, opens);
            for (std::size_t w = 0; w < SearchLaneMask::Words(lanes); ++w) {
                const uint64_t want = w == lane / 64 ? uint64_t{1} << (lane % 64) : 0;
                ASSERT_EQ(opens[m].words[w], want) << "lane " << lane << " mode " << int{modes[m]} << " word " << w;
            }
        }
    }
    kernel->Wipe();
}

const KernelCase kKernelCases[] = {
    {"rijndael", idRijndael, MakeRijndaelSearchKernel, {"aes"}},
    {"blowfish", idBlowfish, MakeBlowfishSearchKernel, {}},
    {"des", idDES, MakeDesSearchKernel, {"avx512f"}, kWideKernelsBuilt},
    {"tripledes", id3DES, MakeTripleDesSearchKernel, {"avx512f"}, kWideKernelsBuilt},
    {"gost", idGost, MakeGostSearchKernel, {}},
    {"mars", idMars, MakeMarsSearchKernel, {}},
    {"rc5", idRC5, MakeRc5SearchKernel, {"avx512f", "avx512bw", "avx512vl"}},
    {"twofish", idTwofish, MakeTwofishSearchKernel, {"avx512f", "avx512bw", "avx512vbmi", "gfni"}, kWideKernelsBuilt},
    {"twofish_portable", idTwofish, MakePortableTwofishSearchKernel, {}},
    {"rc4", idRC4, MakeRc4SearchKernel, {}},
    {"cast128", idCast128, MakeCast128SearchKernel, {"avx512f", "avx512bw", "avx512vbmi"}, kWideKernelsBuilt},
    {"cast256", idCast256, MakeCast256SearchKernel, {"avx512f", "avx512bw", "avx512vbmi"}, kWideKernelsBuilt},
    {"misty1", idMisty1, MakeMisty1SearchKernel, {"avx512f", "avx512bw", "avx512vl"}, kWideKernelsBuilt},
    {"rc2",
     idRC2,
     MakeRc2SearchKernel,
     {"avx512f", "avx512bw", "avx512vl", "avx512vbmi", "avx512_vbmi2"},
     kWideKernelsBuilt},
    {"thinice", idThinIce, MakeThinIceSearchKernel, {}},
    {"ice", idIce, MakeIceSearchKernel, {}},
    {"ice2", idIce2, MakeIce2SearchKernel, {}},
    {"thinice_scalar", idThinIce, [] { return MakeScalarIceSearchKernel(idThinIce); }, {}},
    {"ice_scalar", idIce, [] { return MakeScalarIceSearchKernel(idIce); }, {}},
    {"ice2_scalar", idIce2, [] { return MakeScalarIceSearchKernel(idIce2); }, {}},
    // The default every other option takes, on a block cipher of each block size and on the stream cipher.
    {"generic_des", idDES, [] { return MakeGenericSearchKernel(idDES); }, {}},
    {"generic_twofish", idTwofish, [] { return MakeGenericSearchKernel(idTwofish); }, {}},
    {"generic_rc4", idRC4, [] { return MakeGenericSearchKernel(idRC4); }, {}},
};

INSTANTIATE_TEST_SUITE_P(All, KernelCases, testing::ValuesIn(kKernelCases),
                         [](const testing::TestParamInfo<KernelCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

// A full group of the bit-sliced kernels: a verifier the class makes for one lane (two blocks, so on the class's
// table path, which shares no round code with the kernels) opens that lane first, at the group's edges and
// inside it.
TEST(SearchKernelsTest, DesKernelsAgreeWithTheTablePath) {
    const AlgorithmsScope algorithms;
    std::unique_ptr<SearchKernel> des = MakeDesSearchKernel();
    std::unique_ptr<SearchKernel> triple = MakeTripleDesSearchKernel();
    if (!des || !triple) GTEST_SKIP() << "no bit-sliced DES on this CPU";
    for (SearchKernel* kernel : {des.get(), triple.get()}) {
        const int32_t id = kernel == des.get() ? idDES : id3DES;
        std::mt19937 random(5U);  // NOLINT(cert-msc32-c,cert-msc51-cpp): fixed seed, a failure repeats
        std::vector<ColumnBatch> columns(kSearchMaxBatches);
        std::vector<std::array<uint8_t, 20>> digests(kDesSearchLanes);
        for (std::size_t lane = 0; lane < kDesSearchLanes; ++lane) {
            for (uint8_t& b : digests[lane]) b = static_cast<uint8_t>(random());
            for (std::size_t i = 0; i < 5; ++i)
                columns[lane / 16].words[i][lane % 16] = LoadBE32(digests[lane].data() + 4 * i);
        }
        SearchGroup group;
        group.columns = &columns.front().words;
        group.count = kDesSearchLanes;
        const std::vector<uint8_t> modes = {cmCFBblock, cmCBC};
        kernel->Key(group, 0, kDesSearchLanes, modes);
        for (const std::size_t lane :
             {std::size_t{0}, std::size_t{63}, std::size_t{64}, std::size_t{300}, std::size_t{511}}) {
            for (std::size_t m = 0; m < 2; ++m) {
                const auto verifier = OpeningFor(id, digests[lane].data(), modes[m], static_cast<uint8_t>(lane));
                SearchLaneMask opens[2];
                kernel->Test(verifier.data(), modes, opens);
                EXPECT_EQ(opens[m].FirstWith(opens[m], kDesSearchLanes), lane) << "id " << id << " mode " << m;
            }
        }
    }
}

// The mode value sets entry 0 of RC4's state, so two modes' keystreams part only where one reads that entry
// (through j or the output index): keys whose first sixteen keystream bytes differ between the modes, each with
// a verifier made for one mode, tried with either mode tested first.
TEST(SearchKernelsTest, Rc4KernelTellsTheModesApartWhereTheKeystreamReadsTheModeEntry) {
    const AlgorithmsScope algorithms;
    std::unique_ptr<SearchKernel> kernel = MakeRc4SearchKernel();
    std::unique_ptr<TCF_cipher> cipher = CreateCipherById(idRC4);
    const auto keystream = [&](const std::array<uint8_t, 20>& digest, uint8_t mode) {
        cipher->Init(digest.data(), 160, nullptr);
        ApplyModeValue(*cipher, mode);
        std::array<uint8_t, 16> zeros{}, out{};
        cipher->Encrypt(zeros.data(), out.data(), 16);
        return out;
    };
    std::mt19937 random(11U);  // NOLINT(cert-msc32-c,cert-msc51-cpp): fixed seed, a failure repeats
    std::vector<std::array<uint8_t, 20>> digests;
    while (digests.size() < 4 * kRc4SearchLanes) {
        std::array<uint8_t, 20> digest{};
        for (uint8_t& b : digest) b = static_cast<uint8_t>(random());
        if (keystream(digest, cmCBC) != keystream(digest, cmCFBblock)) digests.push_back(digest);
    }
    for (std::size_t g = 0; g < digests.size(); g += kRc4SearchLanes) {
        ColumnBatch columns{};
        for (std::size_t lane = 0; lane < kRc4SearchLanes; ++lane) {
            for (std::size_t i = 0; i < 5; ++i) columns.words[i][lane] = LoadBE32(digests[g + lane].data() + 4 * i);
        }
        SearchGroup group;
        group.columns = &columns.words;
        group.count = kRc4SearchLanes;
        for (const std::vector<uint8_t>& modes :
             {std::vector<uint8_t>{cmCFBblock, cmCBC}, std::vector<uint8_t>{cmCBC, cmCFBblock}}) {
            kernel->Key(group, 0, kRc4SearchLanes, modes);
            for (std::size_t lane = 0; lane < kRc4SearchLanes; ++lane) {
                cipher->Init(digests[g + lane].data(), 160, nullptr);
                for (const uint8_t made_for : modes) {
                    const auto verifier = OpeningFor(idRC4, digests[g + lane].data(), made_for, 3);
                    SearchLaneMask opens[2];
                    kernel->Test(verifier.data(), modes, opens);
                    for (std::size_t m = 0; m < 2; ++m) {
                        EXPECT_EQ(opens[m].Test(lane), VerifierOpens(*cipher, verifier.data(), modes[m]))
                            << "key " << g + lane << " made for " << int{made_for} << " tested in " << int{modes[m]}
                            << " first " << int{modes[0]};
                    }
                }
            }
        }
    }
    kernel->Wipe();
}

}  // namespace
}  // namespace vorrel
