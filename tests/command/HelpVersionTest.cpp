// The command-line surface every tool shares, through the built programs: --help and --version in both
// forms, "--" before names that begin with '-', and the form of a usage error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Fixtures.h"
#include "support/Process.h"

namespace vorrel {
namespace {

// One row per companion program. The name doubles as the first word expected from --version, and
// the synopsis carries its newline, so the first help line must end exactly there.
struct Tool {
    const char* name;
    const char* binary;
    const char* synopsis;  // the --help text's first line
};

// Built on the first call and shared after that. A row added here goes through both the version
// and the help loop below without further changes.
const std::vector<Tool>& Tools() {
    static const std::vector<Tool> tools = {
        {"vorrel-encrypt", VORREL_ENCRYPT_BINARY, "usage: vorrel-encrypt file.ext /cipher [/cbc]\n"},
        {"vorrel-identify", VORREL_IDENTIFY_BINARY, "usage: vorrel-identify file.ext.enc\n"},
        {"vorrel-selftest", VORREL_SELFTEST_BINARY, "usage: vorrel-selftest\n"},
        {"vorrel-recover", VORREL_RECOVER_BINARY, "Usage: vorrel-recover [OPTION]... PATH...\n"},
    };
    return tools;
}

// Each word gets a leading space, so the result can follow a tool name directly, and an empty list
// adds nothing. The text only labels a failure; it is not quoted for a shell.
std::string Command(const std::vector<std::string>& args) {
    std::string line;
    for (const std::string& arg : args) line += " " + arg;
    return line;
}

TEST(HelpVersionTest, CompanionToolsAnswerBothFormsOnStandardOutputWherever) {
    for (const Tool& tool : Tools()) {
        // The last two forms put the option after an operand. The test makes no x.enc, so a tool
        // that tried to open it before looking at the later words would fail the status or
        // standard error check.
        for (const std::vector<std::string>& args :
             std::vector<std::vector<std::string>>{{"--version"}, {"-V"}, {"x.enc", "--version"}, {"x.enc", "-V"}}) {
            SCOPED_TRACE(tool.name + Command(args));
            std::vector<std::string> argv = {tool.binary};
            argv.insert(argv.end(), args.begin(), args.end());
            const test::ProcessResult version = test::RunProcess(argv, "");
            EXPECT_EQ(version.exit_code, 0);
            EXPECT_EQ(version.out, std::string(tool.name) + " " + VORREL_PROJECT_VERSION + "\n");
            EXPECT_EQ(version.err, "");
        }
        for (const std::vector<std::string>& args :
             std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"x.enc", "-h"}}) {
            SCOPED_TRACE(tool.name + Command(args));
            std::vector<std::string> argv = {tool.binary};
            argv.insert(argv.end(), args.begin(), args.end());
            const test::ProcessResult help = test::RunProcess(argv, "");
            EXPECT_EQ(help.exit_code, 0);
            // Only the opening of the help text is fixed, case included. Output shorter than the
            // synopsis is clipped by substr and then fails as a plain mismatch.
            EXPECT_EQ(help.out.substr(0, std::string(tool.synopsis).size()), tool.synopsis);
            EXPECT_NE(help.out.find("--version"), std::string::npos);
            EXPECT_EQ(help.err, "");
        }
    }
    // The encrypting tool's help lists the options it takes, and no cipher it cannot use.
    const std::string encrypt_help = test::RunProcess({VORREL_ENCRYPT_BINARY, "--help"}, "").out;
    // The newlines and the indent make this match a whole line of the option list, not a mention
    // in a sentence. The search for /idea has no such frame, so a mention anywhere fails.
    EXPECT_NE(encrypt_help.find("\n  /twofish\n"), std::string::npos);
    EXPECT_EQ(encrypt_help.find("/idea"), std::string::npos);
}

TEST(HelpVersionTest, AfterADoubleDashEveryWordIsAName) {
    test::TempDir dir;
    test::ProcessOptions in_dir;
    // The names have to be given relative to this folder: a full path would begin with '/' and
    // never put the double dash to the test.
    in_dir.cwd = dir.Path();
    const std::string plain = "a name that looks like an option\n";
    test::WriteFileBytes(dir / "-h.txt", std::vector<uint8_t>(plain.begin(), plain.end()));

    // The cipher option still counts after the double dash, which takes away only the special
    // meaning of a leading '-'.
    const test::ProcessResult sealed =
        test::RunProcess({VORREL_ENCRYPT_BINARY, "--", "-h.txt", "/des"}, "pw\n", in_dir);
    EXPECT_EQ(sealed.exit_code, 0) << sealed.out << sealed.err;
    // 33 bytes of plaintext must give 49: sixteen bytes are added and the length is not rounded up
    // to a cipher block.
    EXPECT_EQ(test::ReadFileBytes(dir / "-h.txt.enc").size(), plain.size() + 16);

    // Reads the file the run above has just made, with the same passphrase, so the two runs must
    // stay in this order.
    const test::ProcessResult found = test::RunProcess({VORREL_IDENTIFY_BINARY, "--", "-h.txt.enc"}, "pw\n", in_dir);
    EXPECT_EQ(found.exit_code, 0) << found.out << found.err;
    // The space before and the newline after make /des the last word of a line; a line ending in
    // /cbc would not do.
    EXPECT_NE(found.out.find(" /des\n"), std::string::npos) << found.out;

    // No file has this name, so the open error proves the word was taken as a name. Taken as the
    // option it would have given status 0 and the help text.
    const test::ProcessResult missing = test::RunProcess({VORREL_IDENTIFY_BINARY, "--", "--help"}, "", in_dir);
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "vorrel-identify: cannot open '--help': No such file or directory\n");

    // A double dash with nothing after it leaves no operand, so this must run the tests and not
    // end as the extra operand error does.
    const test::ProcessResult selftest = test::RunProcess({VORREL_SELFTEST_BINARY, "--"}, "");
    EXPECT_EQ(selftest.exit_code, 0) << selftest.err;
    EXPECT_NE(selftest.out.find("self-tests passed"), std::string::npos);
}

// An unknown option, a missing or an extra operand: the tool's documented status, nothing asked or written,
// and standard error ending with the pointer to --help.
TEST(HelpVersionTest, UsageErrorsEndWithTheHintAndKeepTheirStatus) {
    struct Case {
        const char* name;
        const char* binary;
        std::vector<std::string> args;
        int code;
        std::string reason;  // the first line on standard error, after "NAME: "
    };
    // The expected status belongs to the tool: vorrel-recover answers a usage error with 2, the
    // others with 1. A short option is reported by its letter alone, a long one with its dashes.
    const std::vector<Case> cases = {
        {"vorrel-encrypt", VORREL_ENCRYPT_BINARY, {"-x", "in.txt", "/des"}, 1, "invalid option -- 'x'"},
        {"vorrel-encrypt",
         VORREL_ENCRYPT_BINARY,
         {"--quiet-please", "in.txt", "/des"},
         1,
         "unrecognized option '--quiet-please'"},
        {"vorrel-encrypt", VORREL_ENCRYPT_BINARY, {"in.txt"}, 1, "missing cipher option after 'in.txt'"},
        {"vorrel-encrypt",
         VORREL_ENCRYPT_BINARY,
         {"in.txt", "/des", "/cbc", "more.txt"},
         1,
         "extra operand 'more.txt'"},
        {"vorrel-identify", VORREL_IDENTIFY_BINARY, {}, 1, "missing file operand"},
        {"vorrel-identify", VORREL_IDENTIFY_BINARY, {"--help=all"}, 1, "option '--help' doesn't allow an argument"},
        {"vorrel-identify", VORREL_IDENTIFY_BINARY, {"in.txt.enc", "other.enc"}, 1, "extra operand 'other.enc'"},
        {"vorrel-selftest", VORREL_SELFTEST_BINARY, {"extra"}, 1, "extra operand 'extra'"},
        {"vorrel-selftest", VORREL_SELFTEST_BINARY, {"-v"}, 1, "invalid option -- 'v'"},
        {"vorrel-recover", VORREL_RECOVER_BINARY, {"--bogus", "in.txt.enc"}, 2, "unrecognized option '--bogus'"},
        {"vorrel-recover", VORREL_RECOVER_BINARY, {}, 2, "missing PATH"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + Command(c.args));
        // A new folder for each case keeps files made by one run out of the next listing. The two
        // files exist so that a tool which overlooked the error would have real input to work on.
        test::TempDir dir;
        test::WriteFileBytes(dir / "in.txt", {'a', 'b', 'c'});
        test::WriteFileBytes(dir / "in.txt.enc", std::vector<uint8_t>(32, 7));
        // Taken after both inputs are written, so that a difference later can only come from the
        // run.
        const std::vector<std::string> before = dir.List();
        test::ProcessOptions in_dir;
        in_dir.cwd = dir.Path();
        std::vector<std::string> argv = {c.binary};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // A passphrase is waiting on standard input although none should be read. A tool that went
        // on regardless could finish its work and be caught by the checks below.
        const test::ProcessResult run = test::RunProcess(argv, "pw\n", in_dir);
        EXPECT_EQ(run.exit_code, c.code);
        // The whole of standard error is compared, so for the lone in.txt it is "vorrel-encrypt:
        // missing cipher option after 'in.txt'", then the hint line, and nothing more.
        EXPECT_EQ(run.err,
                  std::string(c.name) + ": " + c.reason + "\nTry '" + c.name + " --help' for more information.\n");
        EXPECT_EQ(run.out.find("password"), std::string::npos) << "nothing asked";
        // cppcheck-suppress knownConditionTrueFalse ; the run between the two listings may write files
        EXPECT_EQ(dir.List(), before) << "nothing written";
    }
}

TEST(HelpVersionTest, VorrelTakesOptionsBeforeTheFileAndKeepsItsUsageForTooFewArguments) {
    for (const char* version_option : {"--version", "-V"}) {
        const test::ProcessResult version = test::RunProcess({VORREL_BINARY, version_option}, "");
        EXPECT_EQ(version.exit_code, 0);
        EXPECT_EQ(version.out, std::string("vorrel ") + VORREL_PROJECT_VERSION + "\n");
    }
    // Without arguments the usage goes to standard output, though the status is 1. This text is
    // kept as the reference for the help output below.
    const test::ProcessResult usage = test::RunProcess({VORREL_BINARY}, "");
    EXPECT_EQ(usage.exit_code, 1);
    EXPECT_NE(usage.out.find("the correct syntax is: vorrel file.ext.enc /crypter [/cbc]"), std::string::npos);
    for (const char* help_option : {"--help", "-h"}) {
        const test::ProcessResult help = test::RunProcess({VORREL_BINARY, help_option, "x.enc", "/blowfish"}, "");
        EXPECT_EQ(help.exit_code, 0);
        EXPECT_TRUE(help.out.starts_with(usage.out)) << "the original usage text, then the options";
        EXPECT_NE(help.out.find("-f, --force"), std::string::npos);
        EXPECT_NE(help.out.find("-q, --quiet"), std::string::npos);
    }

    // Refused before the passphrase is asked, and nothing is created.
    test::TempDir dir;
    test::ProcessOptions in_dir;
    in_dir.cwd = dir.Path();
    // The contents must be genuine, because the last run of this test decrypts this file with
    // /blowfish and compares the ten bytes.
    test::WriteFileBytes(dir / "-h.txt.enc", test::EncryptedFile(5, false, "pw", test::Pattern(10)));
    // In "-fx" the first letter is a valid option and the second is not; one bad letter is enough
    // to refuse the whole command.
    for (const char* unknown : {"-x", "--frce", "-fx"}) {
        SCOPED_TRACE(unknown);
        const test::ProcessResult run =
            test::RunProcess({VORREL_BINARY, unknown, "-h.txt.enc", "/blowfish"}, "pw\n", in_dir);
        EXPECT_EQ(run.exit_code, 1);
        // The passphrase prompt is written to standard output, so an empty one shows that nothing
        // was asked.
        EXPECT_EQ(run.out, "");
        // The match stops at the opening quote, which leaves open how much of a group such as
        // "-fx" the message names.
        EXPECT_TRUE(run.err.starts_with("vorrel: unknown option '")) << run.err;
        EXPECT_TRUE(run.err.ends_with("\nTry 'vorrel --help' for more information.\n")) << run.err;
    }
    // This has to come before the next run, which succeeds and adds -h.txt to the folder.
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"-h.txt.enc"}));
    // After "--" a name that begins with '-' is the file.
    const test::ProcessResult file =
        test::RunProcess({VORREL_BINARY, "-q", "--", "-h.txt.enc", "/blowfish"}, "pw\n", in_dir);
    EXPECT_EQ(file.exit_code, 0) << file.out << file.err;
    EXPECT_EQ(file.out, "Please insert the decrypt password now:") << "quiet: no progress";
    EXPECT_TRUE(test::ReadFileBytes(dir / "-h.txt") == test::Pattern(10));
}

}  // namespace
}  // namespace vorrel
