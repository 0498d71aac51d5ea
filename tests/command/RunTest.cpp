// The run logic over the fake platform: every outcome, message and exit code, and what is left behind.
#include <gtest/gtest.h>

#include "command/DecryptRun.h"
#include "format/CipherOptions.h"
#include "support/FakePlatform.h"
#include "support/Fixtures.h"
#include "support/Kat.h"

namespace vorrel {
namespace {

using test::FakePlatform;

constexpr const char* kPrompt = "Please insert the decrypt password now:";

// Holds one fake per test. Tests that loop over cases assign a new fake first, since files, output
// and messages would otherwise carry over from the case before.
class RunTest : public ::testing::Test {
protected:
    int Run(const std::vector<std::string>& args) { return RunDecryptCommand(args, fake); }
    // Encrypts a pattern under the passphrase "secret", by default with Blowfish (id 5) in CFB,
    // and keeps the plaintext in plain for the later comparison. It has to follow any replacement
    // of fake, which would drop the file.
    void AddInput(const std::string& name, std::size_t plain_size, bool cbc = false, int32_t id = 5) {
        plain = test::Pattern(plain_size);
        fake.files[name].bytes = test::EncryptedFile(id, cbc, "secret", plain);
    }

    test::RegistryFixture registry;
    FakePlatform fake;
    std::vector<uint8_t> plain;
};

TEST_F(RunTest, DecryptsAndReportsProgressPerSlice) {
    struct Case {
        std::size_t body;
        bool cbc;
        std::vector<std::string> lines;
    };
    // The total includes the 16 verifier bytes but the done count does not, so a run ends at 99 at
    // most. For 40000 bytes the lines are 32768/40016 = 81 and 40000/40016 = 99. A body of exactly
    // 32768 gives 99 twice: a full slice does not show the end, so an empty one follows and
    // reports again.
    const std::vector<Case> cases = {
        {0, false, {"0"}},
        {1, true, {"5"}},
        {8, false, {"33"}},
        {32768, true, {"99", "99"}},
        {40000, false, {"81", "99"}},
        {100000, true, {"32", "65", "98", "99"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        fake = FakePlatform{};
        fake.passphrase_input = "secret\n";
        AddInput("in.bin.enc", c.body, c.cbc);
        std::vector<std::string> args = {"in.bin.enc", "/blowfish"};
        if (c.cbc) args.emplace_back("/cbc");
        EXPECT_EQ(Run(args), 0);
        EXPECT_EQ(fake.out.substr(0, std::string(kPrompt).size()), kPrompt);
        EXPECT_EQ(fake.ProgressLines(), c.lines);
        ASSERT_EQ(fake.files.count("in.bin"), 1U);
        EXPECT_EQ(fake.files["in.bin"].bytes, plain);
        EXPECT_TRUE(fake.messages.empty());
        EXPECT_EQ(fake.temp_files_alive, 0);
    }
}

// The first request is the 16-byte verifier. The first slice then takes 32768 of the 40000 bytes,
// and the second finds 7232 in its first piece but still asks for the other three, which makes
// eight requests of 8192.
TEST_F(RunTest, EveryCallIsASliceOfFour8192BytePieces) {
    fake.passphrase_input = "secret\n";
    AddInput("x.enc", 40000);
    EXPECT_EQ(Run({"x.enc", "/blowfish"}), 0);
    const std::vector<std::size_t> want = {16, 8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192};
    EXPECT_EQ(fake.read_requests, want);
}

TEST_F(RunTest, EarlyOutcomesAndTheirExitCodes) {
    struct Case {
        std::vector<std::string> args;
        int code;
        std::vector<std::string> messages;
        bool prompted;
    };
    const std::vector<Case> cases = {
        {{}, 1, {}, false},
        {{"in.enc"}, 1, {}, false},
        {{"missing.enc", "/blowfish"}, 2, {"Infile file doesn't exist"}, false},
        {{"folder.enc", "/blowfish"}, 2, {"Infile file doesn't exist"}, false},
        {{"in.enc", "/Blowfish"}, 3, {"Unknown cipher. Please check it"}, false},
        {{"in.enc", "/cbc"}, 3, {"Unknown cipher. Please check it"}, false},
        {{"in.enc", "/rc6"}, 3, {"Unknown cipher. Please check it"}, false},
        {{"in.enc", "/idea"}, 3, {"Unknown cipher. Please check it"}, false},
        {{"in.enc", "/blowfish", "/cbc"}, 4, {"Incorrect passphrase"}, true},  // written in CFB
        {{"in.enc", "/twofish"}, 4, {"Incorrect passphrase"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.args.size() << (c.args.size() > 1 ? c.args[1] : ""));
        fake = FakePlatform{};
        fake.passphrase_input = "secret\n";
        AddInput("in.enc", 100);
        fake.files["in"] = FakePlatform::File::Holding({'o', 'l', 'd'});
        fake.files["folder.enc"].directory = true;
        EXPECT_EQ(Run(c.args), c.code);
        EXPECT_EQ(fake.messages, c.messages);
        EXPECT_EQ(fake.out.find(kPrompt) != std::string::npos, c.prompted);
        EXPECT_EQ(fake.files["in"].bytes, (std::vector<uint8_t>{'o', 'l', 'd'})) << "existing output untouched";
        EXPECT_EQ(fake.temp_files_alive, 0);
        if (c.code == 1) {
            EXPECT_EQ(fake.out, UsageText());
        } else if (c.prompted) {
            EXPECT_EQ(fake.out, kPrompt) << "no progress line";
        }
    }
}

TEST_F(RunTest, UsageHasTwentyTwoLines) {
    const std::string usage = UsageText();
    EXPECT_EQ(std::count(usage.begin(), usage.end(), '\n'), 22);
    // The text below contains 22 line breaks itself: the leading one, three for the syntax, option
    // and heading lines, and 18 for the ciphers. Together with the count above, this leaves no
    // room for a further line before or after it. A new cipher option changes both checks.
    EXPECT_NE(usage.find("\nERROR:the correct syntax is: vorrel file.ext.enc /crypter [/cbc]\n"
                         "the option /cbc is optional. But if you use the cbc mode you must set this.\n"
                         "/cipher -->\n/blowfish\n/cast128\n/idea\n/cast256\n/des\n/3des\n/gost\n/ice\n/mars\n"
                         "/misty1\n/rc2\n/rc4\n/rc5\n/rc6\n/rijndael\n/twofish\n/ice2\n/thinice\n"),
              std::string::npos);
}

TEST_F(RunTest, FailuresGoThroughTheGeneralReportAndLeaveNothingBehind) {
    struct Case {
        const char* name;
        std::function<void(FakePlatform&)> arrange;
        std::string input;
        std::string report;
    };
    const std::vector<Case> cases = {
        {"unopenable input", [](FakePlatform& f) { f.files["in.txt.enc"].unreadable = true; }, "in.txt.enc",
         "Exception EFOpenError: Cannot open file in.txt.enc\n"},
        {"read fails in the verifier", [](FakePlatform& f) { f.files["in.txt.enc"].fail_read_at = 10; }, "in.txt.enc",
         "Exception EStreamError: Stream read error\n"},
        {"read fails part-way", [](FakePlatform& f) { f.files["in.txt.enc"].fail_read_at = 20000; }, "in.txt.enc",
         "Exception EStreamError: Stream read error\n"},
        {"uncreatable output", [](FakePlatform& f) { f.fail_create = "in.txt"; }, "in.txt.enc",
         "Exception EFCreateError: Cannot create file in.txt\n"},
        {"output is a directory", [](FakePlatform& f) { f.files["in.txt"].directory = true; }, "in.txt.enc",
         "Exception EFCreateError: Cannot create file in.txt\n"},
        {"disk full", [](FakePlatform& f) { f.fail_write_at = 10000; }, "in.txt.enc",
         "Exception EStreamError: Stream write error\n"},
        {"no .enc extension", [](FakePlatform& f) { f.files["plain.txt"] = f.files["in.txt.enc"]; }, "plain.txt",
         "Exception EFCreateError: Cannot create file \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake = FakePlatform{};
        fake.passphrase_input = "secret\n";
        AddInput("in.txt.enc", 50000);
        fake.files["in.txt"].bytes = {'k', 'e', 'e', 'p'};
        c.arrange(fake);
        EXPECT_EQ(Run({c.input, "/blowfish"}), 1);
        const std::string out = fake.out.substr(fake.out.rfind('\n', fake.out.size() - 2) == std::string::npos
                                                    ? std::string(kPrompt).size()
                                                    : fake.out.rfind('\n', fake.out.size() - 2) + 1);
        EXPECT_EQ(out.substr(out.find("Exception")), c.report);
        EXPECT_EQ(fake.temp_files_alive, 0);
        if (!fake.files["in.txt"].directory) {
            EXPECT_EQ(fake.files["in.txt"].bytes, (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
        }
    }
}

TEST_F(RunTest, SignalDuringTheBodyRemovesTheTemporaryFile) {
    fake.passphrase_input = "secret\n";
    AddInput("in.enc", 100000);
    fake.files["in"].bytes = {'o', 'l', 'd'};
    // A body of 100000 bytes would print four progress lines. The signal comes after the first,
    // and the run has to stop there with 128 plus the signal number, here 143.
    fake.signal_after_writes = 1;
    fake.signal_number = 15;
    EXPECT_EQ(Run({"in.enc", "/blowfish"}), 128 + 15);
    EXPECT_EQ(fake.ProgressLines().size(), 1U);
    EXPECT_EQ(fake.temp_files_alive, 0);
    EXPECT_EQ(fake.files["in"].bytes, (std::vector<uint8_t>{'o', 'l', 'd'}));
}

TEST_F(RunTest, SignalAtThePromptEndsWithNothingCreated) {
    fake.passphrase_input = "secret\n";
    AddInput("in.enc", 100);
    fake.passphrase_interrupted = true;
    fake.signal_after_writes = 0;
    fake.signal_number = 2;
    EXPECT_EQ(Run({"in.enc", "/blowfish"}), 130);
    // Uses count because indexing would create the entry whose absence is being checked.
    EXPECT_EQ(fake.files.count("in"), 0U);
    EXPECT_TRUE(fake.messages.empty());
}

TEST_F(RunTest, UnknownInputSizeShowsZeroProgress) {
    fake.passphrase_input = "secret\n";
    AddInput("fifo.enc", 70000);
    // Zero stands for a size that is not known. The body is still read to its end: 70000 bytes are
    // two full slices and 4464 more, hence three lines, each showing 0 because there is no total
    // to divide by.
    fake.files["fifo.enc"].reported_size = 0;
    EXPECT_EQ(Run({"fifo.enc", "/blowfish"}), 0);
    EXPECT_EQ(fake.ProgressLines(), (std::vector<std::string>{"0", "0", "0"}));
    EXPECT_EQ(fake.files["fifo"].bytes, plain);
}

TEST_F(RunTest, ShortInputsHaveZeroVerifierBytes) {
    // An empty input's all-zero verifier is reported as a wrong passphrase, as is any truncated verifier.
    for (std::size_t n : {0U, 1U, 15U}) {
        fake = FakePlatform{};
        fake.passphrase_input = "secret\n";
        AddInput("in.enc", 10);
        // Cuts the file to less than the 16 verifier bytes, so the run ends at the passphrase
        // check and never reaches the body.
        fake.files["in.enc"].bytes.resize(n);
        EXPECT_EQ(Run({"in.enc", "/blowfish"}), 4) << n;
        EXPECT_EQ(fake.files.count("in"), 0U);
    }
}

TEST(ProgressTest, PercentIsExactBeyondFourGibibytes) {
    struct Case {
        uint64_t done, total;
        int64_t want;
    };
    // Rounding is always down: 5000000000 of 10000000016 is just under a half and gives 49. For
    // the totals near 2^64, multiplying the done count by 100 would overflow 64 bits. Only a done
    // count equal to the total gives 100.
    const std::vector<Case> cases = {
        {0, 0, 0},
        {40000, 40016, 99},
        {32768, 40016, 81},
        {5'000'000'000ULL, 10'000'000'016ULL, 49},
        {10'000'000'000ULL, 10'000'000'016ULL, 99},
        {0xFFFFFFFFFFFFFFF0ULL, 0xFFFFFFFFFFFFFFFFULL, 99},
        {0x8000000000000000ULL, 0xFFFFFFFFFFFFFFFFULL, 50},
        {1ULL << 40, 1ULL << 41, 50},
        {3, 3, 100},
    };
    for (const Case& c : cases) EXPECT_EQ(ProgressPercent(c.done, c.total), c.want) << c.done << "/" << c.total;
}

TEST(CommandLineTest, OutputNames) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"file.ext.enc", "file.ext"},
        {"A.B.EnC", "A.B"},
        {"data.txt.ENC", "data.txt"},
        {"data.txt", ""},
        {"dir.enc\\file", ""},
        {"c:x.enc:y", ""},
        {"noext", ""},
        {".enc", ""},
        {"a/b.enc", "a/b"},
    };
    for (const auto& [input, want] : cases) EXPECT_EQ(MakeOutputName(input), want) << input;
}

// Zero means that no cipher matches; a trailing space or a capital letter is enough for that.
// /idea has an id of its own while /rc6 has none, although a run ends with the same message for
// both. /CBC is not taken as CBC: it gives 2, not 0.
TEST(CommandLineTest, OptionsAreExactAndCaseSensitive) {
    EXPECT_EQ(SelectCipherId("/blowfish"), 5);
    EXPECT_EQ(SelectCipherId("/thinice"), 21);
    EXPECT_EQ(SelectCipherId("/3des"), 24);
    EXPECT_EQ(SelectCipherId("/idea"), 12);
    EXPECT_EQ(SelectCipherId("/rc6"), 0);
    EXPECT_EQ(SelectCipherId("/Blowfish"), 0);
    EXPECT_EQ(SelectCipherId("/blowfish "), 0);
    EXPECT_EQ(SelectCipherId(""), 0);
    EXPECT_EQ(ModeFromArgument("/cbc"), 0);
    EXPECT_EQ(ModeFromArgument("/CBC"), 2);
    EXPECT_EQ(ModeFromArgument(""), 2);
}

}  // namespace
}  // namespace vorrel
