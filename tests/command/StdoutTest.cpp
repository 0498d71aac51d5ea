// vorrel -c: the plaintext on standard output, everything else on standard error, and the ways that can fail.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/Fixtures.h"
#include "support/Process.h"
#include "support/Terminal.h"

namespace vorrel {
namespace {

using test::ProcessResult;
using test::TempDir;

ProcessResult Vorrel(const std::vector<std::string>& args, const std::string& input,
                     const test::ProcessOptions& options = {}) {
    std::vector<std::string> argv = {VORREL_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::RunProcess(argv, input, options);
}

std::string AsText(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Every option and mode: standard output holds exactly the plaintext, and nothing else is written (no prompt
// for a piped passphrase, no percent lines, no file next to the input).
TEST(StdoutTest, EverySampleGoesToStandardOutputAndNothingElse) {
    const std::string passphrase = test::SamplePassphrase();
    const std::string sample_dir = VORREL_SAMPLE_DIR;
    for (const test::SampleEntry& sample : test::SampleManifest()) {
        SCOPED_TRACE(sample.file);
        TempDir dir;
        std::filesystem::copy_file(sample_dir + "/" + sample.file, dir / sample.file);
        std::vector<std::string> args = {"-c", dir / sample.file, sample.option};
        if (sample.mode == "cbc") args.emplace_back("/cbc");
        const ProcessResult run = Vorrel(args, passphrase + "\n");
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(run.out == AsText(test::ReadFileBytes(sample_dir + "/" + sample.plain))) << "plaintext differs";
        EXPECT_EQ(dir.List(), std::vector<std::string>{sample.file});
    }
}

// Failures: each exits non-zero with its reason on standard error, and standard output never holds text.
TEST(StdoutTest, FailuresAreOnStandardErrorAndTheStatus) {
    const std::string sample_dir = VORREL_SAMPLE_DIR;
    const std::string file = sample_dir + "/des-cbc-text-40000.txt.enc";
    const std::string passphrase = test::SamplePassphrase() + "\n";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string input;
        test::ProcessOptions options;
        int code;
        std::string err_has;
    };
    test::ProcessOptions unread;
    unread.stdout_unread_pipe = true;
    test::ProcessOptions closed;
    closed.close_stdout = true;
    const std::vector<Case> cases = {
        {"reader gone",
         {"-c", file, "/des", "/cbc"},
         passphrase,
         unread,
         1,
         "writing the plaintext to standard output failed (Broken pipe): what was written is incomplete\n"},
        {"closed output",
         {"-c", file, "/des", "/cbc"},
         passphrase,
         closed,
         1,
         "cannot write the plaintext to standard output: it was closed\n"},
        {"wrong mode", {"-c", file, "/des"}, passphrase, {}, 4, "the option or /cbc may be wrong"},
        {"usage", {"-c", file}, "", {}, 1, "the correct syntax is"},
        {"missing input", {"-c", sample_dir + "/nothing.enc", "/des"}, passphrase, {}, 2, "No such file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessResult run = Vorrel(c.args, c.input, c.options);
        EXPECT_EQ(run.exit_code, c.code);
        EXPECT_NE(run.err.find(c.err_has), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

// Appended to its own input, the run would read what it writes without end.
TEST(StdoutTest, StandardOutputAppendedToTheInputIsRefused) {
    TempDir dir;
    std::filesystem::copy_file(std::string(VORREL_SAMPLE_DIR) + "/des-cbc-text-40000.txt.enc", dir / "x.enc");
    test::ProcessOptions options;
    options.cwd = dir.Path();
    const ProcessResult run = test::RunProcess({"/bin/sh", "-c", "\"$0\" -c x.enc /des /cbc >> x.enc", VORREL_BINARY},
                                               test::SamplePassphrase() + "\n", options);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("cannot write the plaintext to standard output: it is a file being read"), std::string::npos)
        << run.err;
    EXPECT_EQ(std::filesystem::file_size(dir / "x.enc"), 40016u);
}

// On a terminal the plaintext would fill the screen and its scrollback: refused before the prompt unless -f.
TEST(StdoutTest, ATerminalIsRefusedUnlessForced) {
    const std::string file = std::string(VORREL_SAMPLE_DIR) + "/des-cbc-binary-21.bin.enc";
    {
        test::PseudoTerminalRun run({VORREL_BINARY, "-c", file, "/des", "/cbc"});
        ASSERT_TRUE(run.Started());
        EXPECT_TRUE(run.WaitFor("standard output is a terminal: the plaintext is not written there (-f forces it)"));
        EXPECT_EQ(run.Wait(), 1);
        EXPECT_EQ(run.Seen().find("Please insert"), std::string::npos);
    }
    {
        test::PseudoTerminalRun run({VORREL_BINARY, "-cf", file, "/des", "/cbc"});
        ASSERT_TRUE(run.Started());
        ASSERT_TRUE(run.WaitFor("Please insert the decrypt password now:"));
        ASSERT_TRUE(run.EchoTurnsOff());
        run.Type(test::SamplePassphrase() + "\n");
        EXPECT_EQ(run.Wait(), 0);
    }
}

}  // namespace
}  // namespace vorrel
