/*
 * Checks the Rijndael cipher on the key schedule chosen for a given Size and on its table, AES-NI,
 * VAES and 512-bit VAES code paths. The plain tests compare one instance with another or with
 * fixed round counts. The parameterized fixture asks both the detection and the kernel's flag list
 * whether a path can run, and Make then gives each test an instance forced onto that path. Known
 * vectors and sample files tie the paths to outside answers, while the mode test takes the table
 * path as its reference for random data.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "ciphers/Rijndael.h"
#include "framework/Registry.h"
#include "support/BlockCipherChecks.h"
#include "support/CpuFlags.h"
#include "support/Fixtures.h"
#include "support/Kat.h"

namespace vorrel {
namespace {

// A size keys like its whole bytes zero-padded to the next AES key length; the AES paths are
// anchored by the known answers above. Bytes past Size div 8 are non-zero so that using them shows.
TEST(RijndaelTest, KeySizeBoundariesGoByWholeBytes) {
    struct Case {
        int32_t size;
        int32_t rounds;
        int32_t aes_size;
    };
    // The pairs sit on both sides of each step: 132 bits are still 16 whole bytes and 10 rounds,
    // while 136 bits are 17 bytes, which need the 192-bit schedule with 7 zero bytes behind them.
    // In the same way 196 stays at 24 bytes and 200 moves on to 25.
    const Case cases[] = {{4, 10, 128},   {8, 10, 128},   {128, 10, 128}, {132, 10, 128}, {136, 12, 192},
                          {160, 12, 192}, {192, 12, 192}, {196, 12, 192}, {200, 14, 256}, {256, 14, 256}};
    uint8_t key[32];
    for (int i = 0; i < 32; ++i) key[i] = static_cast<uint8_t>(0xA0 + i);
    const std::vector<uint8_t> pt = test::Hex("0123456789abcdeffedcba9876543210");
    auto cipher = CreateInstance<TCF_rijndael>();
    auto aes = CreateInstance<TCF_rijndael>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        uint8_t padded[32] = {};
        // Integer division drops a half byte, so 132 copies 16 bytes. For 4 it copies none and the
        // reference key stays all zero.
        std::copy_n(key, c.size / 8, padded);
        cipher->Init(key, c.size, nullptr);
        aes->Init(padded, c.aes_size, nullptr);
        EXPECT_EQ(cipher->Rounds(), c.rounds);
        EXPECT_EQ(aes->Rounds(), c.rounds);
        uint8_t got[16], want[16];
        cipher->EncryptBlock(pt.data(), got);
        aes->EncryptBlock(pt.data(), want);
        EXPECT_EQ(test::ToHex(got, 16), test::ToHex(want, 16));
        // Input and output are the same buffer, so this also fails if a block is written before it
        // has been fully read.
        cipher->DecryptBlock(got, got);
        EXPECT_EQ(test::ToHex(got, 16), test::ToHex(pt));
    }
}

// The round count is 0 whenever the instance holds no key: after a refused size and after Wipe.
// (Refusal, the vector rule and Wipe themselves: the contract test.)
TEST(RijndaelTest, RoundsAreZeroWithoutAKey) {
    auto cipher = CreateInstance<TCF_rijndael>();
    EXPECT_EQ(cipher->Rounds(), 0);
    const std::vector<uint8_t> key(32, 0x5A);
    cipher->InitFromPassphrase(std::string_view("abc"));
    EXPECT_EQ(cipher->Rounds(), 12);  // 160 bits key AES-192
    for (int32_t size : {0, 10, 260}) {
        // Keyed afresh in each round, so that the zero below can only come from the refused Init
        // dropping a key that was there.
        cipher->Init(key.data(), 256, nullptr);
        EXPECT_THROW(cipher->Init(key.data(), size, nullptr), Exception);
        EXPECT_EQ(cipher->Rounds(), 0) << size;
    }
    cipher->Init(key.data(), 256, nullptr);
    cipher->Wipe();
    EXPECT_EQ(cipher->Rounds(), 0);
}

}  // namespace
}  // namespace vorrel

namespace vorrel {
namespace {

// The names also become test name suffixes, where GoogleTest accepts only letters, digits and
// underscores; a new path needs its own case here, because "?" is not a valid suffix.
const char* PathName(RijndaelPath path) {
    switch (path) {
        case RijndaelPath::kTable: return "Table";
        case RijndaelPath::kAesNi: return "AesNi";
        case RijndaelPath::kVaes: return "Vaes";
        case RijndaelPath::kVaes512: return "Vaes512";
    }
    return "?";
}

// Whether the CPU lists the path's instructions, read apart from the detection under test: the kernel's flags.
// Empty where there is no such list (not Linux).
std::optional<bool> CpuListsInstructionsOf(RijndaelPath path) {
    const auto listed = [](const char* flag) { return test::CpuInfoListsFlag(flag); };
    const std::optional<bool> avx2 = listed("avx2");
    // The avx2 lookup doubles as the probe for the list itself: an empty result means there is
    // nothing to read, and the dereferences below rely on this early return.
    if (!avx2) return std::nullopt;
    switch (path) {
        case RijndaelPath::kTable: return true;
        case RijndaelPath::kAesNi: return listed("aes");
        // The flag for the vector AES instructions is not enough by itself: the register width the
        // path works with must be listed too, avx2 here and avx512f for the widest path.
        case RijndaelPath::kVaes: return *listed("vaes") && *avx2;
        case RijndaelPath::kVaes512: return *listed("vaes") && *listed("avx512f");
    }
    return std::nullopt;
}

// Every path on the vectors, the samples and the bulk modes; the table path runs everywhere, the others
// where the CPU has their instructions. A path the CPU lists but the detection refuses fails: skipping it
// would leave that code untested while the suite stays green.
class RijndaelPathTest : public ::testing::TestWithParam<RijndaelPath> {
protected:
    // There are three outcomes: listed but refused fails, unsupported and not known to be listed
    // skips, and supported runs. An unknown list counts as not listed through value_or(false), so
    // the detection alone decides there. A fatal failure or a skip in SetUp keeps the test body
    // from running.
    void SetUp() override {
        const bool supported = TCF_rijndael::PathSupported(GetParam());
        if (CpuListsInstructionsOf(GetParam()).value_or(false)) {
            ASSERT_TRUE(supported) << "the CPU lists the instructions of the " << PathName(GetParam())
                                   << " path, but the detection refuses it";
        } else if (!supported) {
            GTEST_SKIP() << "this CPU lacks the instructions of the " << PathName(GetParam()) << " path";
        }
    }
    std::unique_ptr<TCF_rijndael> Make() const {
        auto cipher = CreateInstance<TCF_rijndael>();
        // EXPECT rather than ASSERT, since a fatal assertion needs a function that returns void; a
        // refused path is recorded as a failure and the caller still gets an instance.
        EXPECT_TRUE(cipher->UsePathForTesting(GetParam()));
        EXPECT_EQ(cipher->Path(), GetParam());
        return cipher;
    }
};

TEST_P(RijndaelPathTest, KnownAnswersOneBlockAndManyAtOnce) {
    auto cipher = Make();
    int checked = 0;
    for (const test::KatRecord& record : test::LoadKat("rijndael.txt")) {
        // Records that carry no ciphertext have nothing to compare here and are not counted.
        if (!record.Has("ct")) continue;
        SCOPED_TRACE(record.Where("rijndael.txt"));
        const std::vector<uint8_t> key = test::Hex(record.Get("key"));
        const std::vector<uint8_t> pt = test::Hex(record.Get("pt"));
        const std::vector<uint8_t> ct = test::Hex(record.Get("ct"));
        cipher->Init(key.data(), std::stoi(record.Get("bits")), nullptr);
        uint8_t block[16];
        cipher->EncryptBlock(pt.data(), block);
        EXPECT_EQ(test::ToHex(block, 16), test::ToHex(ct)) << "encrypt";
        cipher->DecryptBlock(block, block);
        EXPECT_EQ(test::ToHex(block, 16), test::ToHex(pt)) << "decrypt in place";
        // 51 copies: the widest steps of 32 and 16 blocks, a pair and a single block.
        std::vector<uint8_t> many, want;
        for (int i = 0; i < 51; ++i) {
            many.insert(many.end(), pt.begin(), pt.end());
            want.insert(want.end(), ct.begin(), ct.end());
        }
        // The bulk calls run in place, and the decryption below takes this call's output as its
        // input, so an encryption error shows up in both checks.
        cipher->EncryptBlocks(many.data(), many.data(), 51);
        EXPECT_EQ(test::ToHex(many), test::ToHex(want)) << "EncryptBlocks";
        cipher->DecryptBlocks(many.data(), many.data(), 51);
        // Compared block by block, so that a failure names the index and with it the step width
        // that went wrong.
        for (std::size_t i = 0; i < 51; ++i) EXPECT_EQ(test::ToHex(many.data() + 16 * i, 16), test::ToHex(pt)) << i;
        ++checked;
    }
    // Without this a vector file with no usable record would pass without testing anything.
    EXPECT_GT(checked, 0);
}

TEST_P(RijndaelPathTest, SamplesDecrypt) {
    test::RegistryFixture registry;
    int checked = 0;
    for (const test::SampleEntry& entry : test::SampleManifest()) {
        if (entry.option != "/rijndael") continue;
        SCOPED_TRACE(entry.file);
        auto cipher = Make();
        const std::vector<uint8_t> body = test::DecryptFileBody(*cipher, test::SampleBytes(entry.file),
                                                                entry.mode == "cbc", test::SamplePassphrase());
        EXPECT_EQ(body, test::SampleBytes(entry.plain));
        ++checked;
    }
    // An exact count, so that a renamed option or a sample gone from the manifest fails instead of
    // quietly shrinking the test.
    EXPECT_EQ(checked, 4);
}

// Runs the same calls on the path under test and on the table path and compares both the output
// and the chaining state. For the table parameter the two instances share one path, and the test
// shows only that it repeats itself.
TEST_P(RijndaelPathTest, EveryModeEqualsTheTablePath) {
    auto cipher = Make();
    auto table = CreateInstance<TCF_rijndael>();
    ASSERT_TRUE(table->UsePathForTesting(RijndaelPath::kTable));
    std::mt19937 rng(2024);  // NOLINT(cert-msc32-c,cert-msc51-cpp): a fixed seed, repeats a failure
    uint8_t key[32];
    for (auto& b : key) b = static_cast<uint8_t>(rng());
    for (int32_t bits : {128, 160, 192, 256}) {
        cipher->Init(key, bits, nullptr);
        table->Init(key, bits, nullptr);
        for (TCF_ciphermode mode : {cmCBC, cmCFB8bit, cmCFBblock, cmOFB}) {
            // The sizes cover no data, less than a block, one block, two blocks and a byte, 16
            // blocks, 256 blocks with a 15-byte tail (4111 = 4096 + 15), and 768 whole blocks.
            // Wide steps and leftovers thus meet in one call.
            for (std::size_t size : {0U, 5U, 16U, 33U, 256U, 4111U, 12288U}) {
                SCOPED_TRACE(::testing::Message() << bits << " bits, mode " << int{mode} << ", " << size);
                std::vector<uint8_t> in(size);
                for (auto& b : in) b = static_cast<uint8_t>(rng());
                for (bool encrypting : {false, true}) {
                    std::vector<uint8_t> got(size), want(size);
                    for (TCF_rijndael* c : {cipher.get(), table.get()}) {
                        c->CipherMode = mode;
                        // Needed before each run: the instances are reused for both directions and
                        // many sizes, and a chain left by the previous call would carry over into
                        // this one.
                        c->Reset();
                        uint8_t* out = c == table.get() ? want.data() : got.data();
                        if (encrypting) {
                            c->Encrypt(in.data(), out, static_cast<int32_t>(size));
                        } else {
                            c->Decrypt(in.data(), out, static_cast<int32_t>(size));
                        }
                    }
                    EXPECT_EQ(test::ToHex(got), test::ToHex(want)) << (encrypting ? "encrypt" : "decrypt");
                    // Equal output does not prove equal state: a path could leave a wrong chain
                    // block behind that would only spoil the next call.
                    EXPECT_EQ(test::ToHex(cipher->ChainBlock(), 16), test::ToHex(table->ChainBlock(), 16));
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, RijndaelPathTest,
                         ::testing::Values(RijndaelPath::kTable, RijndaelPath::kAesNi, RijndaelPath::kVaes,
                                           RijndaelPath::kVaes512),
                         [](const ::testing::TestParamInfo<RijndaelPath>& param) { return PathName(param.param); });

TEST(RijndaelTest, NewInstancesTakeTheFastestSupportedPath) {
    auto cipher = CreateInstance<TCF_rijndael>();
    EXPECT_EQ(cipher->Path(), TCF_rijndael::FastestPath());
    EXPECT_TRUE(TCF_rijndael::PathSupported(RijndaelPath::kTable));
    // The widest path is asked about first, since a CPU that supports it may support the narrower
    // ones as well.
    if (TCF_rijndael::PathSupported(RijndaelPath::kVaes512)) {
        EXPECT_EQ(TCF_rijndael::FastestPath(), RijndaelPath::kVaes512);
    } else if (TCF_rijndael::PathSupported(RijndaelPath::kVaes)) {
        EXPECT_EQ(TCF_rijndael::FastestPath(), RijndaelPath::kVaes);
    }
    for (RijndaelPath path : {RijndaelPath::kAesNi, RijndaelPath::kVaes, RijndaelPath::kVaes512}) {
        if (TCF_rijndael::PathSupported(path)) continue;
        EXPECT_FALSE(cipher->UsePathForTesting(path));  // refused, and the instance keeps its path
        EXPECT_EQ(cipher->Path(), TCF_rijndael::FastestPath());
    }
}

}  // namespace
}  // namespace vorrel
