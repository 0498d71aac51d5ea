// --help and --version of every tool, through the built programs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Fixtures.h"
#include "support/Process.h"

namespace vorrel {
namespace {

struct Tool {
    const char* name;
    const char* binary;
    const char* synopsis;  // the --help text's first line
};

const std::vector<Tool>& Tools() {
    static const std::vector<Tool> tools = {
        {"vorrel-encrypt", VORREL_ENCRYPT_BINARY, "usage: vorrel-encrypt file.ext /cipher [/cbc]\n"},
        {"vorrel-identify", VORREL_IDENTIFY_BINARY, "usage: vorrel-identify file.ext.enc\n"},
        {"vorrel-selftest", VORREL_SELFTEST_BINARY, "usage: vorrel-selftest\n"},
    };
    return tools;
}

TEST(HelpVersionTest, CompanionToolsAnswerBothOnStandardOutputWherever) {
    for (const Tool& tool : Tools()) {
        SCOPED_TRACE(tool.name);
        for (const std::vector<std::string>& args :
             std::vector<std::vector<std::string>>{{"--version"}, {"x.enc", "--version"}}) {
            const test::ProcessResult version = test::RunProcess({tool.binary, args[0], args.back()}, "");
            EXPECT_EQ(version.exit_code, 0);
            EXPECT_EQ(version.out, std::string(tool.name) + " " + VORREL_PROJECT_VERSION + "\n");
            EXPECT_EQ(version.err, "");
        }
        const test::ProcessResult help = test::RunProcess({tool.binary, "--help"}, "");
        EXPECT_EQ(help.exit_code, 0);
        EXPECT_EQ(help.out.substr(0, std::string(tool.synopsis).size()), tool.synopsis);
        EXPECT_NE(help.out.find("--version"), std::string::npos);
        EXPECT_EQ(help.err, "");
    }
    // The encrypting tool's help lists the options it takes, and no cipher it cannot use.
    const std::string encrypt_help = test::RunProcess({VORREL_ENCRYPT_BINARY, "--help"}, "").out;
    EXPECT_NE(encrypt_help.find("\n  /twofish\n"), std::string::npos);
    EXPECT_EQ(encrypt_help.find("/idea"), std::string::npos);
}

TEST(HelpVersionTest, AfterADoubleDashTheyAreFileNames) {
    test::TempDir dir;
    test::ProcessOptions in_dir;
    in_dir.cwd = dir.Path();
    const test::ProcessResult result = test::RunProcess({VORREL_IDENTIFY_BINARY, "--", "--help"}, "", in_dir);
    EXPECT_NE(result.exit_code, 0);
    EXPECT_EQ(result.out.find("usage:"), std::string::npos);
}

TEST(HelpVersionTest, VorrelTakesOptionsBeforeTheFileAndKeepsItsUsageForTooFewArguments) {
    for (const char* version_option : {"--version", "-V"}) {
        const test::ProcessResult version = test::RunProcess({VORREL_BINARY, version_option}, "");
        EXPECT_EQ(version.exit_code, 0);
        EXPECT_EQ(version.out, std::string("vorrel ") + VORREL_PROJECT_VERSION + "\n");
    }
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
    test::WriteFileBytes(dir / "-h.txt.enc", test::EncryptedFile(5, false, "pw", test::Pattern(10)));
    for (const char* unknown : {"-x", "--frce", "-fx"}) {
        SCOPED_TRACE(unknown);
        const test::ProcessResult run =
            test::RunProcess({VORREL_BINARY, unknown, "-h.txt.enc", "/blowfish"}, "pw\n", in_dir);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(run.err.starts_with("vorrel: unknown option '")) << run.err;
        EXPECT_TRUE(run.err.ends_with("\nTry 'vorrel --help' for more information.\n")) << run.err;
    }
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"-h.txt.enc"}));
    // After "--" a name that begins with '-' is the file.
    const test::ProcessResult file =
        test::RunProcess({VORREL_BINARY, "-q", "--", "-h.txt.enc", "/blowfish"}, "pw\n", in_dir);
    EXPECT_EQ(file.exit_code, 0) << file.out << file.err;
    EXPECT_EQ(file.out, "Please insert the decrypt password now:") << "quiet: no progress";
    EXPECT_TRUE(test::ReadFileBytes(dir / "-h.txt") == test::Pattern(10));
}

TEST(HelpVersionTest, SelfTestRefusesOtherArguments) {
    const test::ProcessResult result = test::RunProcess({VORREL_SELFTEST_BINARY, "extra"}, "");
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("--help"), std::string::npos);
}

}  // namespace
}  // namespace vorrel
