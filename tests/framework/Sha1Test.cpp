#include <gtest/gtest.h>

#include <random>

#include "format/CipherOptions.h"
#include "framework/Helpers.h"
#include "framework/Registry.h"
#include "framework/Sha1.h"
#include "support/CpuFlags.h"
#include "support/Fixtures.h"
#include "support/Kat.h"

namespace vorrel {
namespace {

std::string Digest(const std::vector<uint8_t>& message, std::size_t repeat = 1, std::size_t piece = 0,
                   Sha1Path path = Sha1FastestPath()) {
    TCF_sha1 hash;
    EXPECT_TRUE(hash.UsePathForTesting(path));
    hash.Init();
    for (std::size_t r = 0; r < repeat; ++r) {
        if (piece == 0) {
            hash.Update(message.data(), static_cast<int32_t>(message.size()));
            continue;
        }
        for (std::size_t at = 0; at < message.size(); at += piece) {
            const std::size_t n = std::min(piece, message.size() - at);
            hash.Update(message.data() + at, static_cast<int32_t>(n));
        }
    }
    uint8_t digest[20];
    hash.Final(digest);
    return test::ToHex(digest, 20);
}

// Every path this CPU has: the hardware path is never silently left out (see the next test).
std::vector<Sha1Path> SupportedPaths() {
    std::vector<Sha1Path> paths{Sha1Path::kPortable};
    if (Sha1PathSupported(Sha1Path::kShaNi)) paths.push_back(Sha1Path::kShaNi);
    return paths;
}

TEST(Sha1Test, KnownAnswersInOneCallAndInPiecesOnEveryPath) {
    for (Sha1Path path : SupportedPaths()) {
        SCOPED_TRACE(path == Sha1Path::kShaNi ? "SHA instructions" : "portable");
        for (const test::KatRecord& record : test::LoadKat("sha1.txt")) {
            SCOPED_TRACE(record.Where("sha1.txt"));
            const std::vector<uint8_t> message = test::Hex(record.Get("msg"));
            const std::size_t repeat = record.Has("repeat") ? std::stoul(record.Get("repeat")) : 1;
            EXPECT_EQ(Digest(message, repeat, 0, path), record.Get("digest"));
            if (repeat == 1) {
                for (std::size_t piece : {1U, 7U, 63U, 64U, 65U})
                    EXPECT_EQ(Digest(message, 1, piece, path), record.Get("digest")) << piece;
            }
        }
    }
}

// The CPU's own report, read apart from the library's detection: where the kernel lists the SHA
// instructions the hardware path must be offered and be the default.
TEST(Sha1Test, TheHardwarePathIsChosenWhereTheCpuHasIt) {
    const std::optional<bool> flag = test::CpuInfoListsFlag("sha_ni");
    if (!flag) GTEST_SKIP() << "no /proc/cpuinfo flags to compare with";
    const bool listed = *flag;
    EXPECT_EQ(Sha1PathSupported(Sha1Path::kShaNi), listed);
    EXPECT_EQ(Sha1FastestPath(), listed ? Sha1Path::kShaNi : Sha1Path::kPortable);
    EXPECT_EQ(TCF_sha1().Path(), Sha1FastestPath());
    TCF_sha1 hash;
    EXPECT_EQ(hash.UsePathForTesting(Sha1Path::kShaNi), listed);
    EXPECT_EQ(hash.Path(), Sha1FastestPath());
}

// The single-block entry point others build on: FIPS 180-1 'abc' padded by hand gives the digest words.
TEST(Sha1Test, CompressOfThePaddedAbcBlockGivesItsDigest) {
    uint8_t block[64] = {'a', 'b', 'c', 0x80};
    block[63] = 24;  // the length in bits
    for (Sha1Path path : SupportedPaths()) {
        uint32_t state[5];
        std::copy_n(kSha1Initial, 5, state);
        Sha1Compress(path, state, block);
        uint8_t digest[20];
        for (std::size_t i = 0; i < 5; ++i) StoreBE32(digest + 4 * i, state[i]);
        EXPECT_EQ(test::ToHex(digest, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
        std::copy_n(kSha1Initial, 5, state);
        Sha1Compress(state, block);  // the dispatching form
        EXPECT_EQ(state[0], 0xA9993E36U);
        EXPECT_EQ(state[4], 0x9CD0D89DU);
    }
}

// The paths agree on random states and runs of blocks, and on every message length across three blocks.
TEST(Sha1Test, PathsAgreeOnRandomInputs) {
    if (!Sha1PathSupported(Sha1Path::kShaNi)) GTEST_SKIP() << "only the portable path on this CPU";
    const unsigned seed = 20261221;
    std::mt19937 rng(seed);  // NOLINT(cert-msc32-c,cert-msc51-cpp): a fixed seed, printed on failure, repeats a failure
    SCOPED_TRACE(seed);
    std::vector<uint8_t> data(std::size_t{64} * 9);
    for (int round = 0; round < 200; ++round) {
        for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
        uint32_t portable[5];
        for (uint32_t& word : portable) word = static_cast<uint32_t>(rng());
        uint32_t hardware[5];
        std::copy_n(portable, 5, hardware);
        const std::size_t blocks = 1 + static_cast<std::size_t>(rng() % 9);
        Sha1Compress(Sha1Path::kPortable, portable, data.data(), blocks);
        Sha1Compress(Sha1Path::kShaNi, hardware, data.data(), blocks);
        ASSERT_TRUE(std::equal(portable, portable + 5, hardware)) << round;
    }
    for (std::size_t length = 0; length <= std::size_t{3} * 64; ++length) {
        const std::vector<uint8_t> message(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_EQ(Digest(message, 1, 0, Sha1Path::kPortable), Digest(message, 1, 0, Sha1Path::kShaNi)) << length;
    }
}

// Every sample decrypts with the key each path derives from the samples' passphrase: the passphrase keying
// (the leading digest bits, at most 160) done here by hand on the chosen path.
TEST(Sha1Test, SamplesDecryptWithTheKeyOfEveryPath) {
    test::RegistryFixture registry;
    const std::string passphrase = test::SamplePassphrase();
    for (Sha1Path path : SupportedPaths()) {
        SCOPED_TRACE(path == Sha1Path::kShaNi ? "SHA instructions" : "portable");
        TCF_sha1 hash;
        ASSERT_TRUE(hash.UsePathForTesting(path));
        hash.Init();
        hash.UpdateText(passphrase);
        uint8_t digest[20];
        hash.Final(digest);
        int checked = 0;
        for (const test::SampleEntry& entry : test::SampleManifest()) {
            SCOPED_TRACE(entry.file);
            std::unique_ptr<TCF_cipher> cipher = CreateCipherById(SelectCipherId(entry.option));
            ASSERT_NE(cipher, nullptr);
            auto key = [&digest](TCF_cipher& c) { c.Init(digest, std::min(c.MaxKeySize(), int32_t{160}), nullptr); };
            EXPECT_EQ(test::DecryptFileBody(*cipher, test::SampleBytes(entry.file), entry.mode == "cbc", key),
                      test::SampleBytes(entry.plain));
            ++checked;
        }
        EXPECT_GE(checked, 60);
    }
}

TEST(Sha1Test, SelfTestAndIdentity) {
    EXPECT_TRUE(TCF_sha1::SelfTest());
    TCF_sha1 hash;
    EXPECT_EQ(hash.Id(), 2);
    EXPECT_EQ(hash.Algorithm(), "SHA1");
    EXPECT_EQ(hash.HashSize(), 160);
}

TEST(Sha1Test, UpdateTextFeedsTheBytesWithoutATerminator) {
    TCF_sha1 hash;
    hash.Init();
    hash.UpdateText("abc");
    uint8_t digest[20];
    hash.Final(digest);
    // The digest of the three bytes alone; a terminator counted as a fourth byte would give a
    // different one.
    EXPECT_EQ(test::ToHex(digest, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(Sha1Test, UpdateAndFinalNeedInit) {
    TCF_sha1 hash;
    uint8_t digest[20] = {};
    EXPECT_THROW(hash.Update(digest, 1), ECF_hash);
    hash.Init();
    hash.Final(digest);
    // Written as try and catch rather than EXPECT_THROW because the message text is checked as
    // well as the type.
    try {
        hash.Final(digest);
        ADD_FAILURE() << "a second Final did not raise";
    } catch (const ECF_hash& e) {
        EXPECT_STREQ(e.what(), "Hash not initialized");
    }
    // Init makes the object usable again after Final, and Wipe then has to take that state away,
    // so the next Update raises as it did before the first Init.
    hash.Init();
    hash.Wipe();
    EXPECT_THROW(hash.Update(digest, 1), ECF_hash);
}

// Records the key that InitFromPassphrase hands to Init.
class KeyProbe final : public TCF_cipher {
public:
    explicit KeyProbe(const TCF_cipherclass& class_ref) : TCF_cipher(nullptr, class_ref) {}
    void Init(const uint8_t* key, int32_t size, const uint8_t* init_vector) override {
        TCF_cipher::Init(key, size, init_vector);
        bits = size;
        key_hex = test::ToHex(key, static_cast<std::size_t>(size / 8));
        vector_given = init_vector != nullptr;
    }
    void Reset() override {}
    void Encrypt(const uint8_t*, uint8_t*, int32_t) override {}
    void Decrypt(const uint8_t*, uint8_t*, int32_t) override {}

    int32_t bits = 0;
    std::string key_hex;
    // Starts as true, so the test's EXPECT_FALSE can pass only if Init really ran and was given a
    // null vector.
    bool vector_given = true;
};

TEST(Sha1Test, InitFromPassphraseUsesTheLeadingDigestBits) {
    const std::string digest_abc = "a9993e364706816aba3e25717850c26c9cd0d89d";
    for (int32_t max : {64, 128, 192, 256, 448, 1024, 1248, 2048}) {
        const TCF_cipherclass record{0, "probe", max, 0, {}, nullptr, nullptr};
        KeyProbe probe(record);
        probe.InitFromPassphrase(std::string_view("abc"));
        const int32_t want = max < 160 ? max : 160;
        EXPECT_EQ(probe.bits, want) << max;
        EXPECT_EQ(probe.key_hex, digest_abc.substr(0, static_cast<std::size_t>(want / 4))) << max;
        EXPECT_FALSE(probe.vector_given);
        EXPECT_TRUE(probe.Initialized());
        EXPECT_EQ(probe.ComponentCount(), 0U) << "the hash component is released at once";
        probe.InitFromPassphrase(std::string_view("abc"));  // again: the same key
        EXPECT_EQ(probe.key_hex, digest_abc.substr(0, static_cast<std::size_t>(want / 4)));
    }
    const TCF_cipherclass record{0, "probe", 2048, 0, {}, nullptr, nullptr};
    KeyProbe empty(record);
    empty.InitFromPassphrase(std::string_view(""));
    EXPECT_EQ(empty.key_hex, "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

}  // namespace
}  // namespace vorrel
