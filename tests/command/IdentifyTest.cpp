// vorrel-identify: the built binary against every sample, and its run logic over the fake platform.
#include <gtest/gtest.h>

#include <set>

#include "command/IdentifyRun.h"
#include "support/FakePlatform.h"
#include "support/Fixtures.h"
#include "support/Kat.h"
#include "support/Process.h"

namespace vorrel {
namespace {

using test::FakePlatform;

// The tests compare standard output as a whole, so this line stands in front of the expected
// matches and is all that remains when there are none.
const std::string kPromptLine = "Please insert the decrypt password now:\n";

// Run in the samples' folder, so the printed line names the file exactly as it was given.
test::ProcessResult Identify(const std::string& file, const std::string& input) {
    test::ProcessOptions options;
    options.cwd = VORREL_SAMPLE_DIR;
    options.stdin_pipe = true;
    return test::RunProcess({VORREL_IDENTIFY_BINARY, file}, input, options);
}

TEST(IdentifyBinaryTest, EverySampleMatchesOnlyItsOwnOptionAndMode) {
    const std::string passphrase = test::SamplePassphrase();
    std::set<std::string> combinations;
    // The full output is compared, so a second matching line for a sample fails as surely as a
    // missing one.
    for (const test::SampleEntry& sample : test::SampleManifest()) {
        SCOPED_TRACE(sample.file);
        // Only CBC is spelled out; for a sample in the other mode the line ends with the cipher
        // option.
        const std::string want = "vorrel " + sample.file + " " + sample.option + (sample.mode == "cbc" ? " /cbc" : "");
        const test::ProcessResult r = Identify(sample.file, passphrase + "\n");
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, kPromptLine + want + "\n");
        EXPECT_EQ(r.err, "");
        combinations.insert(sample.option + " " + sample.mode);
    }
    // Every option the table can create ("/idea" cannot), in both modes.
    EXPECT_EQ(combinations.size(), 32U);
}

TEST(IdentifyBinaryTest, AWrongPassphraseMatchesNothing) {
    // The right passphrase without its trailing space: spaces count.
    std::string wrong = test::SamplePassphrase();
    // Guards the next step: without a trailing space, pop_back would remove a real character and
    // the test would no longer show that spaces count.
    ASSERT_EQ(wrong.back(), ' ');
    wrong.pop_back();
    for (const test::SampleEntry& sample : test::SampleManifest()) {
        SCOPED_TRACE(sample.file);
        const test::ProcessResult r = Identify(sample.file, wrong + "\n");
        EXPECT_EQ(r.exit_code, 5);
        EXPECT_EQ(r.out, kPromptLine);
        EXPECT_EQ(r.err, "ERROR: no option and mode matches this passphrase\n");
    }
}

// Runs the command logic inside the test process. What a run reads, prints and reports is left in
// the fake, where the tests look it up afterwards.
class IdentifyTest : public ::testing::Test {
protected:
    int Run(const std::vector<std::string>& args) { return RunIdentifyCommand(args, fake); }

    test::RegistryFixture registry;
    FakePlatform fake;
};

TEST_F(IdentifyTest, PrintsEveryMatchReadingOnlyTheVerifier) {
    struct Case {
        int32_t id;
        bool cbc;
        std::string lines;
    };
    const std::vector<Case> cases = {
        {6, true, "vorrel old.txt.enc /twofish /cbc\n"},
        {24, false, "vorrel old.txt.enc /3des\n"},
        // The mode value only replaces S[0] of RC4, which the 16 verifier bytes keyed from "secret" never
        // reach (checked with an independent RC4), so both modes pass, block CFB printed first.
        {19, true, "vorrel old.txt.enc /rc4\nvorrel old.txt.enc /rc4 /cbc\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        // A new fake for each case, since output and read requests left from the case before would
        // spoil the exact comparisons.
        fake = FakePlatform{};
        // With 40000 bytes of content, a run that read past the verifier would show up in the
        // recorded requests.
        fake.files["old.txt.enc"].bytes = test::EncryptedFile(c.id, c.cbc, "secret", test::Pattern(40000));
        // The file was made with "secret" alone, so a match proves that both the carriage return
        // and the newline are dropped.
        fake.passphrase_input = "secret\r\n";
        EXPECT_EQ(Run({"old.txt.enc"}), 0);
        EXPECT_EQ(fake.out, kPromptLine + c.lines);
        EXPECT_TRUE(fake.messages.empty());
        // One request of 16 bytes serves all the options tried; reading the same bytes again for
        // another option would fail here.
        EXPECT_EQ(fake.read_requests, std::vector<std::size_t>{16});
        EXPECT_EQ(fake.files.size(), 1U) << "nothing created";
        EXPECT_EQ(fake.temp_files_alive, 0);
    }
}

TEST_F(IdentifyTest, EarlyOutcomesAndTheirExitCodes) {
    struct Case {
        std::vector<std::string> args;
        int code;
        std::vector<std::string> messages;
        std::string out;
        std::string err;
    };
    // A missing file or a folder ends with 2 before the prompt, as the empty output shows. The
    // unreadable file is noticed only after it and ends with 1, and a failed match gives 5.
    const std::vector<Case> cases = {
        {{},
         1,
         {},
         IdentifyUsageText(),
         "vorrel-identify: missing file operand\nTry 'vorrel-identify --help' for more information.\n"},
        {{"missing.enc"}, 2, {}, "", "vorrel-identify: cannot open 'missing.enc': No such file or directory\n"},
        {{"folder.enc"}, 2, {}, "", "vorrel-identify: cannot open 'folder.enc': Is a directory\n"},
        {{"locked.enc"}, 1, {}, kPromptLine, "vorrel-identify: cannot open 'locked.enc': Permission denied\n"},
        {{"short.enc"}, 5, {"no option and mode matches this passphrase"}, kPromptLine, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "no arguments" : c.args[0]);
        fake = FakePlatform{};
        fake.passphrase_input = "secret\n";
        fake.files["folder.enc"].directory = true;
        fake.files["locked.enc"].unreadable = true;
        fake.files["short.enc"].bytes = test::EncryptedFile(5, false, "secret", {});
        fake.files["short.enc"].bytes.resize(15);  // a missing verifier byte reads as zero
        EXPECT_EQ(Run(c.args), c.code);
        EXPECT_EQ(fake.messages, c.messages);
        EXPECT_EQ(fake.out, c.out);
        EXPECT_EQ(fake.err, c.err);
    }
}

TEST_F(IdentifyTest, SignalsEndTheRun) {
    fake.files["in.enc"].bytes = test::EncryptedFile(6, false, "secret", test::Pattern(10));
    fake.passphrase_input = "secret\n";
    // An interrupt at the prompt must end the run before the file is touched. The status is 128
    // plus the signal number: 2 gives 130, and 15 below gives 143.
    fake.passphrase_interrupted = true;
    fake.signal_after_writes = 0;
    fake.signal_number = 2;
    EXPECT_EQ(Run({"in.enc"}), 130);
    EXPECT_TRUE(fake.read_requests.empty());

    // The same fake goes on into a second run, so the check for no reads had to come first, while
    // the final check on messages covers both runs.
    fake.passphrase_interrupted = false;
    fake.signal_number = 15;
    EXPECT_EQ(Run({"in.enc"}), 143);
    EXPECT_TRUE(fake.messages.empty());
}

TEST(IdentifyCommandLineTest, TheShellReadsBackTheSameWords) {
    // The shell is the judge: each printed line must give back the name, the option and the mode unchanged.
    const std::vector<std::string> names = {
        "plain-name_1.txt.enc", "/abs/dir/x.enc", "my file.enc",    "it's.enc",           "$(touch hit).enc",
        "a\"b`touch hit`.enc",  "~root.enc",      "semi;colon.enc", "tab\tnew\nline.enc", "*.enc",
        "back\\slash.enc",      "-dash.enc",
    };
    for (const std::string& name : names) {
        // Mode 0 must add /cbc to the line and mode 2 must add nothing.
        for (const uint8_t mode : {uint8_t{0}, uint8_t{2}}) {
            SCOPED_TRACE(name);
            std::string line = DecryptCommandLine(name, "/twofish", mode);
            ASSERT_EQ(line.rfind("vorrel ", 0), 0U);
            // Swaps the program name for a printf that ends every word with a NUL. No argument can
            // contain that byte, so word boundaries stay clear even for the name with a tab and a
            // newline: "my file.enc" split in two would show an extra NUL.
            line.replace(0, 6, "printf '%s\\0'");
            test::TempDir dir;
            test::ProcessOptions options;
            // An empty folder of its own, so that a command inside a name, if the shell did run
            // it, would leave its file here.
            options.cwd = dir.Path();
            const test::ProcessResult r = test::RunProcess({"/bin/sh", "-c", line}, "", options);
            // The NUL is added as a character; as a string literal it would count as empty and the
            // separators would be lost.
            std::string want = name + '\0' + "/twofish" + '\0';
            if (mode == 0) want += std::string("/cbc") + '\0';
            EXPECT_EQ(r.out, want);
            EXPECT_EQ(r.exit_code, 0);
        }
    }
    // The round trip cannot tell quoted from bare words, so this fixes that a plain name is
    // printed without quotes.
    EXPECT_EQ(DecryptCommandLine("file.enc", "/des", 2), "vorrel file.enc /des");
}

}  // namespace
}  // namespace vorrel
