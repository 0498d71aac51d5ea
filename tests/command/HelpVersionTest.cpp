// --help and --version of every tool, through the built programs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

TEST(HelpVersionTest, VorrelAnswersOnlyALoneOneAndKeepsItsUsageForTooFewArguments) {
    const test::ProcessResult version = test::RunProcess({VORREL_BINARY, "--version"}, "");
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, std::string("vorrel ") + VORREL_PROJECT_VERSION + "\n");

    const test::ProcessResult help = test::RunProcess({VORREL_BINARY, "--help"}, "");
    const test::ProcessResult usage = test::RunProcess({VORREL_BINARY}, "");
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(usage.exit_code, 1);
    EXPECT_EQ(help.out, usage.out);  // the original usage text, now as an answer
    EXPECT_NE(help.out.find("the correct syntax is: vorrel file.ext.enc /crypter [/cbc]"), std::string::npos);

    // Beside other arguments it is a file name or an option, as the original took it.
    test::TempDir dir;
    test::ProcessOptions in_dir;
    in_dir.cwd = dir.Path();
    const test::ProcessResult file = test::RunProcess({VORREL_BINARY, "--help", "/blowfish"}, "", in_dir);
    EXPECT_EQ(file.exit_code, 2);
}

TEST(HelpVersionTest, SelfTestRefusesOtherArguments) {
    const test::ProcessResult result = test::RunProcess({VORREL_SELFTEST_BINARY, "extra"}, "");
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("--help"), std::string::npos);
}

}  // namespace
}  // namespace vorrel
