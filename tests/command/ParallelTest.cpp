// The multi-threaded body against the sequential one over the fake platform: the same output bytes, the same
// progress lines, and the same end on a failure or a signal.
#include <gtest/gtest.h>

#include <random>

#include "command/CommandLine.h"
#include "command/DecryptRun.h"
#include "command/ParallelBody.h"
#include "support/FakePlatform.h"
#include "support/Fixtures.h"
#include "support/Kat.h"

namespace vorrel {
namespace {

using test::FakePlatform;

// The plain loop: no worker threads and no reading ahead.
constexpr ParallelSettings kSequential{1, 0, UINT64_MAX};

// What one run leaves behind for comparison. has_output means that in.bin no longer holds its old
// three bytes, so a run that writes an empty plaintext also counts as having output.
struct Outcome {
    int code = 0;
    std::string out;
    std::vector<std::string> messages;
    std::vector<uint8_t> plain;
    bool has_output = false;
    int temp_files_alive = 0;
};

// One run over a fresh fake holding `file` as in.bin.enc and an older in.bin.
Outcome RunOn(const std::vector<uint8_t>& file, const std::vector<std::string>& args, const ParallelSettings& settings,
              const std::function<void(FakePlatform&)>& arrange = {}) {
    FakePlatform fake;
    fake.passphrase_input = "secret\n";
    fake.files["in.bin.enc"].bytes = file;
    // The command derives in.bin from in.bin.enc, so this older file is the one a successful run
    // replaces and a failed run must leave alone.
    fake.files["in.bin"].bytes = {'o', 'l', 'd'};
    // Runs after the defaults and before the command, so a case can replace the passphrase or set
    // a fault on in.bin.enc. Filling in the files later would overwrite such changes.
    if (arrange) arrange(fake);
    Outcome o;
    o.code = RunDecryptCommand(args, fake, settings);
    o.out = fake.out;
    o.messages = fake.messages;
    o.plain = fake.files["in.bin"].bytes;
    o.has_output = o.plain != std::vector<uint8_t>{'o', 'l', 'd'};
    o.temp_files_alive = fake.temp_files_alive;
    return o;
}

// Temporary files are compared with zero and not with each other, since a file left over by both
// runs would otherwise pass as equal. has_output needs no comparison because it follows from
// plain.
void ExpectSame(const Outcome& parallel, const Outcome& sequential) {
    EXPECT_EQ(parallel.code, sequential.code);
    EXPECT_EQ(parallel.out, sequential.out) << "prompt, progress lines and report";
    EXPECT_EQ(parallel.messages, sequential.messages);
    EXPECT_EQ(parallel.plain, sequential.plain);
    EXPECT_EQ(parallel.temp_files_alive, 0);
    EXPECT_EQ(sequential.temp_files_alive, 0);
}

std::vector<std::string> Args(const std::string& option, bool cbc) {
    std::vector<std::string> args = {"in.bin.enc", option};
    if (cbc) args.emplace_back("/cbc");
    return args;
}

TEST(ParallelTest, SamplesDecryptAlikeOnEveryBlockCipher) {
    test::RegistryFixture registry;
    const std::string passphrase = test::SamplePassphrase();
    int checked = 0;
    for (const test::SampleEntry& entry : test::SampleManifest()) {
        SCOPED_TRACE(entry.file);
        const std::vector<uint8_t> file = test::SampleBytes(entry.file);
        const std::vector<uint8_t> plain = test::SampleBytes(entry.plain);
        // A size limit of 0 keeps even the smallest samples from being turned away as too short
        // for worker threads. The two settings differ in workers and in slices per batch.
        for (const ParallelSettings& settings : {ParallelSettings{3, 1, 0}, ParallelSettings{2, 2, 0}}) {
            auto arrange = [&](FakePlatform& f) { f.passphrase_input = passphrase + "\n"; };
            const Outcome parallel = RunOn(file, Args(entry.option, entry.mode == "cbc"), settings, arrange);
            const Outcome sequential = RunOn(file, Args(entry.option, entry.mode == "cbc"), kSequential, arrange);
            ExpectSame(parallel, sequential);
            EXPECT_EQ(parallel.code, 0);
            // Checked against the known plaintext as well, because two bodies that go wrong in the
            // same way would still match each other.
            EXPECT_EQ(parallel.plain, plain);
        }
        ++checked;
    }
    // Keeps the test from passing on an empty or shortened manifest, where the loop would check
    // little or nothing.
    EXPECT_GE(checked, 60);
}

TEST(ParallelTest, RandomSizesCiphersAndSplitsDecryptAlike) {
    test::RegistryFixture registry;
    // These are the options that lead to a working cipher. /idea and /rc6 are left out because a
    // run with either ends with the unknown cipher message.
    const std::vector<std::string> options = {"/blowfish", "/cast128", "/cast256", "/des",     "/3des", "/gost",
                                              "/ice",      "/thinice", "/ice2",    "/mars",    "/misty1", "/rc2",
                                              "/rc4",      "/rc5",     "/rijndael", "/twofish"};
    const unsigned seed = 8108;
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);  // NOLINT(cert-msc32-c,cert-msc51-cpp): a fixed seed, printed on failure, repeats a failure
    // Sizes at the batch and slice edges, then random ones.
    std::vector<std::size_t> sizes = {0, 1, 15, 32767, 32768, 32769, 65536, 65536 + 8, 98304, 98304 + 5};
    for (int i = 0; i < 24; ++i) sizes.push_back(rng() % 300000);
    for (std::size_t size : sizes) {
        // Each round draws option, mode, workers and slices from the one generator in this order,
        // so an added or moved draw changes all the cases after it.
        const std::string& option = options[rng() % options.size()];
        const bool cbc = (rng() & 1U) != 0;
        // Gives 2 to 5 workers and 1 to 3 slices per batch. Values in braces are evaluated from
        // left to right, which keeps the two draws in a fixed order.
        const ParallelSettings settings{2 + static_cast<unsigned>(rng() % 4), 1 + rng() % 3, 0};
        SCOPED_TRACE(::testing::Message() << option << (cbc ? " cbc " : " cfb ") << size << " bytes, "
                                          << settings.workers << " workers, " << settings.slices_per_batch
                                          << " slices per batch");
        const std::vector<uint8_t> plain = test::Pattern(size);
        // The passphrase has to be the one RunOn types by default, or both runs would stop at the
        // verifier.
        const std::vector<uint8_t> file = test::EncryptedFile(SelectCipherId(option), cbc, "secret", plain);
        const Outcome parallel = RunOn(file, Args(option, cbc), settings);
        const Outcome sequential = RunOn(file, Args(option, cbc), kSequential);
        ExpectSame(parallel, sequential);
        EXPECT_EQ(parallel.code, 0);
        EXPECT_EQ(parallel.plain, plain);
    }
}

TEST(ParallelTest, FailuresAndSignalsEndTheRunAsTheSequentialLoopDoes) {
    test::RegistryFixture registry;
    struct Case {
        const char* name;
        std::function<void(FakePlatform&)> arrange;
    };
    // The body of 300000 bytes is nine full slices (294912 bytes) and a rest of 5088. A read
    // failing at 299000 therefore falls in the rest, and a signal after nine lines arrives when
    // only the rest is left.
    const std::vector<Case> cases = {
        {"read fails in the first batch", [](FakePlatform& f) { f.files["in.bin.enc"].fail_read_at = 20000; }},
        {"read fails in a later batch", [](FakePlatform& f) { f.files["in.bin.enc"].fail_read_at = 150000; }},
        {"read fails in the rest", [](FakePlatform& f) { f.files["in.bin.enc"].fail_read_at = 299000; }},
        {"disk full in the first slice", [](FakePlatform& f) { f.fail_write_at = 10000; }},
        {"disk full later", [](FakePlatform& f) { f.fail_write_at = 200000; }},
        {"signal after one line", [](FakePlatform& f) { f.signal_after_writes = 1, f.signal_number = 15; }},
        {"signal after five lines", [](FakePlatform& f) { f.signal_after_writes = 5, f.signal_number = 2; }},
        {"signal in the rest", [](FakePlatform& f) { f.signal_after_writes = 9, f.signal_number = 1; }},
    };
    // Blowfish on worker threads; RC4 on one core, still read ahead and written behind.
    for (const char* option : {"/blowfish", "/rc4"}) {
        const std::vector<uint8_t> file = test::EncryptedFile(SelectCipherId(option), false, "secret",
                                                              test::Pattern(300000));
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << option << ": " << c.name);
            // The same arrange function is applied to a new fake in each run, so both bodies meet
            // the fault at the same byte or line.
            const Outcome parallel = RunOn(file, Args(option, false), ParallelSettings{3, 2, 0}, c.arrange);
            const Outcome sequential = RunOn(file, Args(option, false), kSequential, c.arrange);
            ExpectSame(parallel, sequential);
            // Equal outcomes are not enough here: if both runs missed the fault, they would match
            // with code 0 and a replaced output.
            EXPECT_NE(parallel.code, 0);
            EXPECT_FALSE(parallel.has_output) << "the existing output is left as it was";
        }
    }
}

TEST(ParallelTest, OnlyLargeBlockCipherBodiesInCbcOrBlockCfbGoParallel) {
    test::RegistryFixture registry;
    std::unique_ptr<TCF_cipher> blowfish = CreateCipherById(5);
    std::unique_ptr<TCF_cipher> rc4 = CreateCipherById(19);
    // The cast to a reference throws if the cipher is not a block cipher, so the mode changes
    // below cannot act on a wrong object.
    auto& block = dynamic_cast<TCF_blockcipher&>(*blowfish);
    // Four workers and a size limit of 1000 bytes: 5000 is above it and 999 just below. A result
    // of 0 means that the body stays sequential.
    const ParallelSettings settings{4, 0, 1000};
    block.CipherMode = cmCFBblock;
    EXPECT_EQ(ParallelWorkerCount(block, 5000, settings), 4U);
    EXPECT_EQ(ParallelWorkerCount(block, 999, settings), 0U) << "below the size limit";
    EXPECT_EQ(ParallelWorkerCount(block, 0, settings), 0U) << "unknown size (a pipe)";
    block.CipherMode = cmCBC;
    EXPECT_EQ(ParallelWorkerCount(block, 5000, settings), 4U);
    block.CipherMode = cmOFB;
    EXPECT_EQ(ParallelWorkerCount(block, 5000, settings), 0U);
    EXPECT_EQ(ParallelWorkerCount(*rc4, 5000, settings), 0U) << "RC4 stays sequential";
    // Back to a mode that was accepted above with the same size, so the single worker is the one
    // reason left for the 0.
    block.CipherMode = cmCFBblock;
    EXPECT_EQ(ParallelWorkerCount(block, 5000, ParallelSettings{1, 0, 0}), 0U);
}

}  // namespace
}  // namespace vorrel
