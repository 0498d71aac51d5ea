// Every form of the body pipeline against the one-threaded loop over the fake platform: the same output
// bytes, the same progress lines, the same read requests, and the same end on a failure or a signal at any
// slice.
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

#include "command/DecryptRun.h"
#include "command/Pipeline.h"
#include "format/CipherOptions.h"
#include "support/FakePlatform.h"
#include "support/Fixtures.h"
#include "support/Kat.h"

namespace vorrel {
namespace {

using test::FakePlatform;

// The plain loop: no worker threads and no reading ahead.
constexpr BodySettings kSequential{1, 0, UINT64_MAX};
// Reading ahead and writing behind around one decrypting instance, in batches of two slices.
constexpr BodySettings kReadAhead{1, 2, 0};
// Three workers on batches of two slices.
constexpr BodySettings kParallel{3, 2, 0};

struct Outcome {
    int code = 0;
    std::string out;
    std::vector<std::string> messages;
    std::vector<uint8_t> plain;
    bool has_output = false;
    int temp_files_alive = 0;
    std::vector<std::size_t> read_requests;
    std::size_t output_bytes = 0;  // taken by the output, committed or not
};

// One run over a fresh fake holding `file` as in.bin.enc and an older in.bin.
Outcome RunOn(const std::vector<uint8_t>& file, const std::vector<std::string>& args, const BodySettings& settings,
              const std::function<void(FakePlatform&)>& arrange = {}) {
    FakePlatform fake;
    fake.passphrase_input = "secret\n";
    fake.files["in.bin.enc"].bytes = file;
    fake.files["in.bin"].bytes = {'o', 'l', 'd'};
    if (arrange) arrange(fake);
    Outcome o;
    o.code = RunDecryptCommand(args, fake, settings);
    o.out = fake.out;
    o.messages = fake.messages;
    o.plain = fake.files["in.bin"].bytes;
    o.has_output = o.plain != std::vector<uint8_t>{'o', 'l', 'd'};
    o.temp_files_alive = fake.temp_files_alive;
    o.read_requests = fake.read_requests;
    o.output_bytes = fake.output_bytes_written;
    return o;
}

void ExpectSame(const Outcome& form, const Outcome& sequential) {
    EXPECT_EQ(form.code, sequential.code);
    EXPECT_EQ(form.out, sequential.out) << "prompt, progress lines and report";
    EXPECT_EQ(form.messages, sequential.messages);
    EXPECT_EQ(form.plain, sequential.plain);
    EXPECT_EQ(form.temp_files_alive, 0);
    EXPECT_EQ(sequential.temp_files_alive, 0);
    // A run to the end asks the input for the same pieces; one that stops early may have read further ahead.
    if (sequential.code == 0) {
        EXPECT_EQ(form.read_requests, sequential.read_requests);
    }
}

std::vector<std::string> Args(const std::string& option, bool cbc) {
    std::vector<std::string> args = {"in.bin.enc", option};
    if (cbc) args.emplace_back("/cbc");
    return args;
}

TEST(PipelineTest, SamplesDecryptAlikeInEveryForm) {
    test::RegistryFixture registry;
    const std::string passphrase = test::SamplePassphrase();
    int checked = 0;
    for (const test::SampleEntry& entry : test::SampleManifest()) {
        SCOPED_TRACE(entry.file);
        const std::vector<uint8_t> file = test::SampleBytes(entry.file);
        const std::vector<uint8_t> plain = test::SampleBytes(entry.plain);
        auto arrange = [&](FakePlatform& f) { f.passphrase_input = passphrase + "\n"; };
        const Outcome sequential = RunOn(file, Args(entry.option, entry.mode == "cbc"), kSequential, arrange);
        EXPECT_EQ(sequential.code, 0);
        EXPECT_EQ(sequential.plain, plain);
        for (const BodySettings& settings : {BodySettings{3, 1, 0}, BodySettings{2, 2, 0}, kReadAhead}) {
            ExpectSame(RunOn(file, Args(entry.option, entry.mode == "cbc"), settings, arrange), sequential);
        }
        ++checked;
    }
    EXPECT_GE(checked, 60);
}

TEST(PipelineTest, RandomSizesCiphersAndSplitsDecryptAlike) {
    test::RegistryFixture registry;
    const std::vector<std::string> options = {"/blowfish", "/cast128", "/cast256",  "/des",    "/3des",   "/gost",
                                              "/ice",      "/thinice", "/ice2",     "/mars",   "/misty1", "/rc2",
                                              "/rc4",      "/rc5",     "/rijndael", "/twofish"};
    const unsigned seed = 8108;
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);  // NOLINT(cert-msc32-c,cert-msc51-cpp): a fixed seed, printed on failure, repeats a failure
    // Sizes at the batch and slice edges, then random ones.
    std::vector<std::size_t> sizes = {0, 1, 15, 32767, 32768, 32769, 65536, 65536 + 8, 98304, 98304 + 5};
    for (int i = 0; i < 24; ++i) sizes.push_back(rng() % 300000);
    for (std::size_t size : sizes) {
        const std::string& option = options[rng() % options.size()];
        const bool cbc = (rng() & 1U) != 0;
        const BodySettings settings{1 + static_cast<unsigned>(rng() % 5), 1 + rng() % 3, 0};
        SCOPED_TRACE(::testing::Message()
                     << option << (cbc ? " cbc " : " cfb ") << size << " bytes, " << settings.workers << " workers, "
                     << settings.slices_per_batch << " slices per batch");
        const std::vector<uint8_t> plain = test::Pattern(size);
        const std::vector<uint8_t> file = test::EncryptedFile(SelectCipherId(option), cbc, "secret", plain);
        const Outcome form = RunOn(file, Args(option, cbc), settings);
        ExpectSame(form, RunOn(file, Args(option, cbc), kSequential));
        EXPECT_EQ(form.code, 0);
        EXPECT_EQ(form.plain, plain);
    }
}

// A read failure, a full disk and a signal at every slice position, the last one included: every form ends
// as the one-threaded loop does, with nothing committed.
TEST(PipelineTest, FailuresAndSignalsAtEverySliceEndTheRunAsTheSequentialLoopDoes) {
    test::RegistryFixture registry;
    constexpr std::size_t kBody = 9 * 32768 + 5000;  // ten slices, the last one short
    constexpr std::size_t kLines = 10;
    struct Case {
        std::string name;
        std::function<void(FakePlatform&)> arrange;
        int code;
    };
    std::vector<Case> cases;
    for (std::size_t slice = 0; slice < kLines; ++slice) {
        const std::size_t inside = slice * 32768 + (slice % 2 == 0 ? 100 : 20000);  // offset in the body
        const std::size_t at = std::min(inside, kBody - 1);
        cases.push_back({"read fails in slice " + std::to_string(slice),
                         [at](FakePlatform& f) { f.files["in.bin.enc"].fail_read_at = 16 + at; }, 1});
        cases.push_back(
            {"disk full in slice " + std::to_string(slice), [at](FakePlatform& f) { f.fail_write_at = at; }, 1});
        const int number = slice % 3 == 0 ? 2 : slice % 3 == 1 ? 15 : 1;
        cases.push_back({"signal with line " + std::to_string(slice + 1),
                         [slice, number](FakePlatform& f) {
                             f.signal_after_writes = static_cast<int>(slice) + 1;
                             f.signal_number = number;
                         },
                         128 + number});
    }
    // Blowfish on worker threads when the settings allow; RC4 on one instance in every form.
    for (const char* option : {"/blowfish", "/rc4"}) {
        const std::vector<uint8_t> file =
            test::EncryptedFile(SelectCipherId(option), false, "secret", test::Pattern(kBody));
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << option << ": " << c.name);
            const Outcome sequential = RunOn(file, Args(option, false), kSequential, c.arrange);
            EXPECT_EQ(sequential.code, c.code);
            EXPECT_FALSE(sequential.has_output) << "the existing output is left as it was";
            for (const BodySettings& settings : {kReadAhead, kParallel, BodySettings{4, 3, 0}}) {
                SCOPED_TRACE(::testing::Message() << settings.workers << " workers");
                ExpectSame(RunOn(file, Args(option, false), settings, c.arrange), sequential);
            }
        }
    }
}

// A signal already pending when the first slice is written: every form writes that one slice (32768 bytes)
// and ends, as the loop does, rather than a whole batch; into a FIFO or a device the rest could not be taken
// back.
TEST(PipelineTest, ASignalPendingAtTheFirstWriteLetsOneSliceOut) {
    test::RegistryFixture registry;
    const std::vector<uint8_t> file =
        test::EncryptedFile(SelectCipherId("/blowfish"), false, "secret", test::Pattern(std::size_t{40} * 32768));
    for (const BodySettings& settings :
         {kSequential, kReadAhead, kParallel, BodySettings{4, 3, 0}, BodySettings{3, 0, 0}}) {
        SCOPED_TRACE(::testing::Message()
                     << settings.workers << " workers, " << settings.slices_per_batch << " slices a batch");
        const Outcome o = RunOn(file, Args("/blowfish", false), settings, [](FakePlatform& f) {
            f.signal_after_writes = 0;
            f.signal_number = 15;
        });
        EXPECT_EQ(o.code, 128 + 15);
        EXPECT_EQ(o.output_bytes, 32768U);
        EXPECT_FALSE(o.has_output);
    }
}

// An input stream that throws, rather than failing with -1, ends every form with its own exception, after
// the lines of the slices before the failing one.
TEST(PipelineTest, AThrowingReadEndsEveryFormWhereTheLoopWould) {
    test::RegistryFixture registry;
    class Throwing final : public Stream {
    public:
        std::ptrdiff_t Read(uint8_t* buffer, std::size_t n) override {
            if (position_ + n > 3 * 32768 + 9000) throw std::runtime_error("device gone");  // slice 3, piece 2
            std::fill_n(buffer, n, uint8_t{0x5A});
            position_ += n;
            return static_cast<std::ptrdiff_t>(n);
        }
        std::size_t Write(const uint8_t*, std::size_t) override { return 0; }
        int64_t Size() const override { return 0; }

    private:
        std::size_t position_ = 0;
    };
    const std::string_view passphrase = "secret";
    const std::span<const uint8_t> secret(reinterpret_cast<const uint8_t*>(passphrase.data()), passphrase.size());
    for (const BodySettings& settings : {kSequential, kReadAhead, kParallel}) {
        SCOPED_TRACE(::testing::Message() << settings.workers << " workers, min " << settings.min_input);
        FakePlatform fake;
        std::unique_ptr<TCF_cipher> cipher = CreateCipherById(5);
        cipher->InitFromPassphrase(secret);
        ApplyModeValue(*cipher, 2);
        const BodyPlan plan = ChooseBody(*cipher, 200000, Direction::kDecrypt, settings);
        std::vector<std::unique_ptr<TCF_blockcipher>> workers = KeyedWorkers(5, plan.workers, secret, 2);
        Throwing in;
        MemoryStream out;
        EXPECT_THROW((void)RunBody(fake, *cipher, std::move(workers), in, out, 200000, Direction::kDecrypt, plan),
                     std::runtime_error);
        EXPECT_EQ(fake.out, "16\n32\n49\n") << "the lines of slices 0 to 2, in hundredths of 200000 bytes";
        EXPECT_EQ(out.Bytes().size(), 3 * 32768 + 8192) << "and the piece of slice 3 read before the failure";
    }
}

TEST(PipelineTest, OnePolicyChoosesTheForm) {
    test::RegistryFixture registry;
    std::unique_ptr<TCF_cipher> blowfish = CreateCipherById(5);
    std::unique_ptr<TCF_cipher> rc4 = CreateCipherById(19);
    auto& block = dynamic_cast<TCF_blockcipher&>(*blowfish);
    const BodySettings settings{4, 0, 1000};
    struct Case {
        const char* name;
        TCF_ciphermode mode;
        const TCF_cipher* cipher;
        uint64_t size;
        Direction direction;
        BodySettings settings;
        bool threaded;
        unsigned workers;
    };
    const Case cases[] = {
        {"block CFB, large", cmCFBblock, &block, 5000, Direction::kDecrypt, settings, true, 4},
        {"CBC, large", cmCBC, &block, 5000, Direction::kDecrypt, settings, true, 4},
        {"below the size limit", cmCFBblock, &block, 999, Direction::kDecrypt, settings, false, 0},
        {"unknown size (a pipe)", cmCFBblock, &block, 0, Direction::kDecrypt, settings, false, 0},
        {"OFB chains from its keystream", cmOFB, &block, 5000, Direction::kDecrypt, settings, true, 0},
        {"RC4 is one stream", cmCFBblock, rc4.get(), 5000, Direction::kDecrypt, settings, true, 0},
        {"one worker allowed", cmCFBblock, &block, 5000, Direction::kDecrypt, BodySettings{1, 0, 0}, true, 0},
        {"encryption chains from its own output", cmCBC, &block, 5000, Direction::kEncrypt, settings, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        block.CipherMode = c.mode;
        const BodyPlan plan = ChooseBody(*c.cipher, c.size, c.direction, c.settings);
        EXPECT_EQ(plan.threaded, c.threaded);
        EXPECT_EQ(plan.workers, c.workers);
        EXPECT_EQ(plan.slices_per_batch, c.threaded ? 32U : 1U) << "1 MiB buffers when threaded";
    }
}

}  // namespace
}  // namespace vorrel
