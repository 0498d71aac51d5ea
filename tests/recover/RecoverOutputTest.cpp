// What vorrel-recover prints and keeps, through the built programs: hostile names, a full standard output,
// the report on standard output or appended to, address-space limits, and what it says of odd requests.
// Expected lines are written out here by hand.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "search/SearchKernel.h"
#include "support/Fixtures.h"
#include "support/Process.h"
#include "support/Sanitizers.h"

namespace vorrel {
namespace {

namespace fs = std::filesystem;
using test::ProcessResult;

using test::kAddressSanitizer;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class RecoverOutputTest : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir_ / "d");
        test::WriteFileBytes(dir_ / "plain.txt", Plain());
        ASSERT_EQ(test::RunProcess({VORREL_ENCRYPT_BINARY, dir_ / "plain.txt", "/des"}, "4321\n").exit_code, 0);
        fs::remove(dir_ / "plain.txt");
    }

    static std::vector<uint8_t> Plain() {
        const std::string text = "a letter of some length, to be found again.\n";
        std::string all;
        for (int i = 0; i < 40; ++i) all += text;
        return {all.begin(), all.end()};
    }

    // The one encrypted file (passphrase 4321, /des), under another name.
    void Place(const std::string& name) const { fs::copy_file(dir_ / "plain.txt.enc", dir_ / name); }
    void WriteText(const std::string& name, const std::string& text) const {
        test::WriteFileBytes(dir_ / name, std::vector<uint8_t>(text.begin(), text.end()));
    }
    std::string ReadText(const std::string& name) const {
        const std::vector<uint8_t> bytes = test::ReadFileBytes(dir_ / name);
        return {bytes.begin(), bytes.end()};
    }

    ProcessResult Recover(std::vector<std::string> args, const std::string& input = "4321\n",
                          test::ProcessOptions options = {}) const {
        args.insert(args.begin(), VORREL_RECOVER_BINARY);
        options.cwd = dir_.Path();
        options.stdin_pipe = true;
        return test::RunProcess(args, input, options);
    }

    test::TempDir dir_;
};

// No byte of a name reaches the terminal as a control: an ESC sequence, a line break that would forge a
// line of its own, DEL, a C1 control in UTF-8 and a lone byte outside UTF-8 are shown as \xHH, a backslash
// doubled; UTF-8 stays as it is. The report keeps the exact bytes, JSON-escaped.
TEST_F(RecoverOutputTest, ControlBytesInNamesAreEscapedInEveryLine) {
    Place("d/a\x1b[31mred.txt.enc");
    Place("d/b\nrecovered FORGED.enc -> FORGED (x).enc");
    Place("d/c\x7f\xc2\x9b\x9b caf\xc3\xa9 back\\slash.enc");
    WriteText("d/e\x1b]0;title\x07.enc", "short");
    const ProcessResult r = Recover({"-r", "-n", "--report=r.jsonl", "d"});
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_EQ(r.out,
              "would recover d/a\\x1b[31mred.txt.enc -> d/a\\x1b[31mred.txt (/des)\n"
              "would recover d/b\\x0arecovered FORGED.enc -> FORGED (x).enc -> d/b\\x0arecovered FORGED.enc -> "
              "FORGED (x) (/des)\n"
              "would recover d/c\\x7f\\xc2\\x9b\\x9b caf\xc3\xa9 back\\\\slash.enc -> d/c\\x7f\\xc2\\x9b\\x9b "
              "caf\xc3\xa9 back\\\\slash (/des)\n"
              "failed d/e\\x1b]0;title\\x07.enc: too short for this format (5 bytes)\n"
              "would recover 3, skipped 0, ambiguous 0, no-match 0, failed 1\n"
              "  failed: d/e\\x1b]0;title\\x07.enc: too short for this format (5 bytes)\n");
    const std::string report = ReadText("r.jsonl");
    EXPECT_NE(report.find(R"("path":"d/b\nrecovered FORGED.enc -> FORGED (x).enc")"), std::string::npos) << report;
    EXPECT_NE(report.find("\"path\":\"d/c\\u007f\xc2\x9b\\udc9b caf\xc3\xa9 back\\\\slash.enc\""), std::string::npos)
        << report;

    // The search's line names the file the same way.
    const ProcessResult search = Recover({"--mask", "?d?d?d?d", "--option", "/des", "-n", "d/a\x1b[31mred.txt.enc"});
    EXPECT_EQ(search.exit_code, 0) << search.out << search.err;
    EXPECT_NE(search.out.find("d/a\\x1b[31mred.txt.enc: passphrase found (candidate 4322)"), std::string::npos)
        << search.out;
    // And so do the messages on standard error.
    const ProcessResult missing = Recover({"--wordlist", "no\x1b[2Jsuch", "x.enc"});
    EXPECT_EQ(missing.exit_code, 3);
    EXPECT_EQ(missing.err, "vorrel-recover: cannot open the wordlist 'no\\x1b[2Jsuch': No such file or directory\n");
    for (const std::string& text : {r.out, r.err, search.out, search.err, missing.err}) {
        for (const char c : text) EXPECT_TRUE(c == '\n' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f));
    }
}

// A line of results that cannot be written is a failure: exit 1 and the reason on standard error, though
// the outputs were written.
TEST_F(RecoverOutputTest, AFullStandardOutputFailsTheRun) {
    Place("d/x.txt.enc");
    test::ProcessOptions options;
    options.stdout_path = "/dev/full";
    ProcessResult r = Recover({"-r", "d"}, "4321\n", options);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "vorrel-recover: cannot write standard output: No space left on device\n");
    EXPECT_EQ(test::ReadFileBytes(dir_ / "d/x.txt"), Plain());
    // The search's lines too, and the report when it is standard output.
    fs::remove(dir_ / "d/x.txt");
    r = Recover({"--mask", "?d?d?d?d", "--option=/des", "d/x.txt.enc"}, "", options);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "vorrel-recover: cannot write standard output: No space left on device\n");
    EXPECT_EQ(test::ReadFileBytes(dir_ / "d/x.txt"), Plain());
    r = Recover({"--report=-", "-n", "d/x.txt.enc"}, "4321\n", options);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("vorrel-recover: writing the report failed\n"), std::string::npos) << r.err;
}

// --report - puts the JSON lines, and only them, on standard output; the lines for people go to standard
// error.
TEST_F(RecoverOutputTest, ReportOnStandardOutput) {
    Place("d/x.txt.enc");
    WriteText("d/y.enc", "short");
    const ProcessResult r = Recover({"--report", "-", "-r", "d"});
    EXPECT_EQ(r.exit_code, 1);
    // The report's lines come as the files finish; the lines for people in the walk's order.
    std::vector<std::string> report = Lines(r.out);
    std::sort(report.begin(), report.end());
    EXPECT_EQ(report,
              (std::vector<std::string>{
                  R"({"path":"d/x.txt.enc","status":"recovered","option":"/des","cbc":false,"output":"d/x.txt",)"
                  R"("bytes":1760,"message":""})",
                  R"({"path":"d/y.enc","status":"failed","option":null,"cbc":null,"output":null,"bytes":0,)"
                  R"j("message":"too short for this format (5 bytes)"})j",
              }));
    EXPECT_EQ(r.err,
              "recovered d/x.txt.enc -> d/x.txt (/des)\n"
              "failed d/y.enc: too short for this format (5 bytes)\n"
              "recovered 1, skipped 0, ambiguous 0, no-match 0, failed 1\n"
              "  failed: d/y.enc: too short for this format (5 bytes)\n");
}

// A second run appends to the report: the first run's lines stay, and a file skipped now because the first
// run wrote its output keeps what was known of it (option, mode, bytes, which passphrase).
TEST_F(RecoverOutputTest, ARerunAppendsToTheReportAndKeepsWhatItKnew) {
    Place("d/x.txt.enc");
    WriteText("pp.txt", "wrong\n4321\n");
    const std::string first =
        R"({"path":"d/x.txt.enc","status":"recovered","option":"/des","cbc":false,"output":"d/x.txt",)"
        R"("bytes":1760,"message":"passphrase 2"})"
        "\n";
    ProcessResult r = Recover({"--passphrase-file=pp.txt", "--report=r.jsonl", "-r", "d"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(ReadText("r.jsonl"), first);
    const std::string skipped =
        R"({"path":"d/x.txt.enc","status":"skipped","option":"/des","cbc":false,"output":"d/x.txt",)"
        R"("bytes":1760,"message":"the output exists; passphrase 2"})"
        "\n";
    r = Recover({"--passphrase-file=pp.txt", "--report=r.jsonl", "-r", "d"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.out,
              "skipped d/x.txt.enc: the output exists; passphrase 2\n"
              "recovered 0, skipped 1, ambiguous 0, no-match 0, failed 0\n");
    EXPECT_EQ(ReadText("r.jsonl"), first + skipped);
    // A third run knows it from the second's line, and a line a crash cut short is ended first.
    test::WriteFileBytes(dir_ / "cut.jsonl", std::vector<uint8_t>(first.begin(), first.end()));
    {
        const std::string cut = skipped.substr(0, 30);
        std::vector<uint8_t> bytes = test::ReadFileBytes(dir_ / "cut.jsonl");
        bytes.insert(bytes.end(), cut.begin(), cut.end());
        test::WriteFileBytes(dir_ / "cut.jsonl", bytes);
    }
    r = Recover({"--passphrase-file=pp.txt", "--report=cut.jsonl", "d/x.txt.enc"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(ReadText("cut.jsonl"), first + skipped.substr(0, 30) + "\n" + skipped);

    // A file that is not a report is never added to.
    WriteText("notes.txt", "my notes\n");
    r = Recover({"--passphrase-file=pp.txt", "--report=notes.txt", "d/x.txt.enc"});
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.err,
              "vorrel-recover: the report notes.txt exists and holds lines that are no report's: nothing is added to "
              "it\n");
    EXPECT_EQ(ReadText("notes.txt"), "my notes\n");
}

// What a run says where it would otherwise say nothing useful.
TEST_F(RecoverOutputTest, EmptyTreesBareExtensionsAndSkipsPastTheEnd) {
    fs::create_directories(dir_ / "none/sub");
    WriteText("none/sub/readme.txt", "no enc here");
    ProcessResult r = Recover({"-r", "none"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "vorrel-recover: no file ending in .enc below the PATHs\n");

    Place("d/.ENC");
    r = Recover({"-n", "d/.ENC"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(Lines(r.out).front(),
              "failed d/.ENC: the name is only the extension .enc: there is no output name (rename it)");

    WriteText("two.txt", "a\nb\n");
    struct Case {
        std::vector<std::string> args;
        std::string said;
    };
    const std::vector<Case> cases = {
        {{"--mask", "?d?d", "--skip", "100"}, "--skip 100 is past the end: the candidates end at 100\n"},
        {{"--mask", "?d?d", "--skip", "150"}, "--skip 150 is past the end: the candidates end at 100\n"},
        {{"--wordlist", "two.txt", "--skip", "5"}, "--skip 5 is past the end: the candidates end at 2\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.emplace_back("plain.txt.enc");
        r = Recover(args, "");
        EXPECT_EQ(r.exit_code, 1) << c.args[0];
        EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
    }
}

// The summary counts the candidates tried: on one thread the search stops in the block of the find (2048
// candidates from 4096 on), at the end of the find's group (the widest kernel's at most).
TEST_F(RecoverOutputTest, TheSearchCountsTheCandidatesItTried) {
    const ProcessResult r = Recover({"--mask", "?d?d?d?d", "--option", "/des", "-j1", "-n", "plain.txt.enc"}, "");
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::size_t at = r.out.find("searched ");
    ASSERT_NE(at, std::string::npos) << r.out;
    const uint64_t tried = std::stoull(r.out.substr(at + 9));
    EXPECT_GE(tried, 4322U);
    EXPECT_LT(tried, 4322U + kSearchMaxLanes) << r.out;
}

// -j 1024 under address-space limits: the run goes on with the threads that start, for the files and for
// the search, and where even that does not fit it says "Out of memory"; never a type of the language's
// library, nor a thread's failure as the run's.
TEST_F(RecoverOutputTest, ManyJobsUnderAnAddressSpaceLimit) {
    if (kAddressSanitizer) GTEST_SKIP() << "the sanitizer cannot run under an address-space limit";
    for (int i = 0; i < 4; ++i) Place("d/f" + std::to_string(i) + ".txt.enc");
    int whole = 0;
    for (const long megabytes : {24L, 48L, 96L, 200L, 400L}) {
        for (const bool search : {false, true}) {
            SCOPED_TRACE(::testing::Message() << megabytes << " MiB" << (search ? ", search" : ""));
            test::ProcessOptions options;
            options.memory_limit = megabytes << 20;
            std::vector<std::string> args = {"-j", "1024", "-n", "-r", "d"};
            if (search) args.insert(args.begin(), {"--mask", "?d?d?d?d", "--option", "/des"});
            const ProcessResult r = Recover(args, search ? "" : "4321\n", options);
            for (const std::string& text : {r.out, r.err}) {
                EXPECT_EQ(text.find("std::"), std::string::npos) << text;
                EXPECT_EQ(text.find("bad_alloc"), std::string::npos) << text;
                EXPECT_EQ(text.find("Resource temporarily unavailable"), std::string::npos) << text;
            }
            if (r.exit_code == 0) {
                EXPECT_NE(r.out.find("would recover 4, skipped 0, ambiguous 0, no-match 0, failed 0\n"),
                          std::string::npos)
                    << r.out;
                ++whole;
                continue;
            }
            EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
            EXPECT_NE((r.out + r.err).find("Out of memory"), std::string::npos) << r.out << r.err;
        }
    }
    // 1024 threads' stacks alone pass 400 MiB: the large limits finish only with fewer threads.
    EXPECT_GE(whole, 4);
}

}  // namespace
}  // namespace vorrel
