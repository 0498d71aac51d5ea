// vorrel-recover beyond one machine, through the built program: stretches of every source kind (--slice,
// --skip with --limit) that add up to the whole search, and the status objects of --status-json.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "command/recover/SearchRun.h"
#include "framework/AlgorithmIds.h"
#include "support/Fixtures.h"
#include "support/Process.h"

namespace vorrel {
namespace {

using test::ProcessResult;

class RecoverScaleTest : public testing::Test {
protected:
    void Encrypt(const std::string& name, int32_t id, bool cbc, const std::string& passphrase) {
        test::WriteFileBytes(dir_ / name, test::EncryptedFile(id, cbc, passphrase, test::Pattern(300)));
    }
    // The sources the kinds read: words.txt (w0 to w999) and three.rule.
    void WriteSources() {
        std::string words;
        for (int i = 0; i < 1000; ++i) {
            words += 'w';
            words += std::to_string(i);
            words += '\n';
        }
        WriteText("words.txt", words);
        WriteText("three.rule", ":\nu\n$1\n");
    }
    void WriteText(const std::string& name, const std::string& text) {
        test::WriteFileBytes(dir_ / name, std::vector<uint8_t>(text.begin(), text.end()));
    }
    ProcessResult Recover(std::vector<std::string> args, const std::string& input = "") {
        args.insert(args.begin(), VORREL_RECOVER_BINARY);
        test::ProcessOptions options;
        options.cwd = dir_.Path();
        return test::RunProcess(args, input, options);
    }

    test::TempDir dir_;
};

// The figures of a run's last status object.
struct Status {
    std::string status;
    uint64_t position = 0, first = 0, tried = 0, found = 0;
    std::string end, total;
};

std::vector<Status> StatusLines(const std::string& err) {
    static const std::regex line(
        "\\{\"status\":\"([a-z]+)\",\"position\":([0-9]+),\"first\":([0-9]+),\"end\":([0-9]+|null),"
        "\"total\":([0-9]+|null),\"tried\":([0-9]+),\"rate\":[0-9]+\\.[0-9],\"elapsed\":[0-9]+\\.[0-9]{3},"
        "\"found\":([0-9]+),\"targets\":([0-9]+)\\}\n");
    std::vector<Status> all;
    for (auto it = std::sregex_iterator(err.begin(), err.end(), line); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        all.push_back({m[1], std::stoull(m[2]), std::stoull(m[3]), std::stoull(m[6]), std::stoull(m[7]), m[4], m[5]});
    }
    return all;
}

uint64_t Searched(const std::string& out) {
    std::smatch m;
    EXPECT_TRUE(std::regex_search(out, m, std::regex("searched ([0-9]+) candidates"))) << out;
    return m.empty() ? 0 : std::stoull(m[1]);
}

struct Kind {
    std::vector<std::string> source;
    uint64_t total;
    std::string secret;
    uint64_t secret_position;  // counted from 0
};

std::vector<Kind> Kinds() {
    // Positions worked out by hand. The rules give "wN" two distinct forms (as it is, first letter upper-cased;
    // all upper-cased is the same, and it has no letter to swap), each with 192 suffixes: "W5001950" is w500's
    // second form with the year 1950 (suffix 111). It is made once only: "W61" + "72" is also "W6172", say,
    // but no word and shorter suffix give "W5001950".
    return {
        {{"--wordlist", "words.txt"}, 1000, "w617", 617},
        {{"--wordlist", "words.txt", "--rules"}, uint64_t{1000} * 384, "W5001950", uint64_t{500} * 384 + 192 + 111},
        {{"--mask", "?d?l?d"}, 2600, "7q3", 7 * 260 + 16 * 10 + 3},
        {{"--mask", "?d?d?d", "--increment"}, 10 + 100 + 1000, "42", 10 + 42},
        // Word by word, and for each word its rules or mask suffixes in order: "W617" is w617's second rule (u),
        // "w6175" w617 with the suffix 5.
        {{"--wordlist", "words.txt", "--rules-file", "three.rule"}, uint64_t{1000} * 3, "W617", 617 * 3 + 1},
        {{"-a", "6", "--wordlist", "words.txt", "--mask", "?d"}, uint64_t{1000} * 10, "w6175", 617 * 10 + 5},
    };
}

std::vector<std::string> SortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    for (std::size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1)
        lines.push_back(text.substr(begin, end - begin));
    std::sort(lines.begin(), lines.end());
    return lines;
}

// What --stdout lists for every slice and cut is what a search over it tries: the slices of any source
// together are its whole list, each candidate once, and --keyspace counts it.
TEST_F(RecoverScaleTest, ListedSlicesOfEverySourceKindMakeTheWholeList) {
    WriteSources();
    for (const Kind& kind : Kinds()) {
        SCOPED_TRACE(kind.source[1]);
        std::vector<std::string> whole_args = kind.source;
        whole_args.emplace_back("--stdout");
        const ProcessResult whole = Recover(whole_args);
        ASSERT_EQ(whole.exit_code, 0) << whole.err;
        const std::vector<std::string> expected = SortedLines(whole.out);
        EXPECT_EQ(expected.size(), kind.total);
        std::vector<std::string> count_args = kind.source;
        count_args.emplace_back("--keyspace");
        EXPECT_EQ(Recover(count_args).out, std::to_string(kind.total) + "\n");
        std::string joined;
        for (int k = 1; k <= 4; ++k) {
            std::vector<std::string> args = kind.source;
            args.insert(args.end(), {"--stdout", "--slice", std::to_string(k) + "/4"});
            const ProcessResult slice = Recover(args);
            ASSERT_EQ(slice.exit_code, 0) << slice.err;
            joined += slice.out;
        }
        EXPECT_EQ(SortedLines(joined), expected);
        // A cut by --skip and --limit lists exactly those positions of the whole.
        std::vector<std::string> cut_args = kind.source;
        for (const char* more : {"--stdout", "-s", "7", "-l", "5"}) cut_args.emplace_back(more);
        const std::string cut = Recover(cut_args).out;
        std::size_t from = 0;
        for (int line = 0; line < 7; ++line) from = whole.out.find('\n', from) + 1;
        std::size_t to = from;
        for (int line = 0; line < 5; ++line) to = whole.out.find('\n', to) + 1;
        EXPECT_EQ(cut, whole.out.substr(from, to - from));
    }
}

TEST_F(RecoverScaleTest, SlicesAndCutsOfEverySourceKindSearchEachCandidateOnce) {
    WriteSources();
    Encrypt("never.enc", idDES, true, "in no source");
    std::mt19937 random(4242);  // NOLINT(cert-msc32-c,cert-msc51-cpp): the same cuts each run
    for (const Kind& kind : Kinds()) {
        Encrypt("found.enc", idDES, true, kind.secret);
        const std::string expected_find = "found.enc: passphrase found (candidate " +
                                          std::to_string(kind.secret_position + 1) + "): " + kind.secret + "\n";
        // Every slice of N, then random cuts by --skip and --limit (the last without a limit).
        std::vector<std::vector<std::string>> runs;
        for (const int n : {3, 7}) {
            for (int k = 1; k <= n; ++k) runs.push_back({"--slice", std::to_string(k) + "/" + std::to_string(n)});
        }
        std::vector<uint64_t> cuts = {0, kind.total};
        for (int c = 0; c < 4; ++c) cuts.push_back(random() % kind.total);
        std::sort(cuts.begin(), cuts.end());
        for (std::size_t c = 0; c + 1 < cuts.size(); ++c) {
            if (cuts[c] == cuts[c + 1]) continue;
            if (c + 2 == cuts.size()) {
                runs.push_back({"-s", std::to_string(cuts[c])});
            } else {
                runs.push_back({"-s" + std::to_string(cuts[c]), "-l", std::to_string(cuts[c + 1] - cuts[c])});
            }
        }
        uint64_t tried = 0, finds = 0, next = 0;
        for (std::size_t r = 0; r < runs.size(); ++r) {
            std::vector<std::string> args = kind.source;
            args.insert(args.end(), runs[r].begin(), runs[r].end());
            for (const char* more : {"--option=/des", "--cbc", "-n", "--show-passphrase", "--status-json", "-j3",
                                     "never.enc", "found.enc"})
                args.emplace_back(more);
            const ProcessResult result = Recover(args);
            EXPECT_EQ(result.exit_code, 1) << result.out << result.err;  // never.enc is no-match
            const std::vector<Status> status = StatusLines(result.err);
            ASSERT_EQ(status.size(), 1U) << result.err;
            const Status& last = status.back();
            // The stretches follow each other; a new set of runs starts at 0 again.
            if (last.first == 0) next = 0;
            EXPECT_EQ(last.first, next) << kind.source[1] << " " << runs[r][0];
            next = std::stoull(last.end);
            EXPECT_EQ(last.position, next);
            EXPECT_EQ(last.status, "exhausted");
            if (kind.source[0] == "--mask") {
                EXPECT_EQ(last.total, std::to_string(kind.total));
            }
            EXPECT_EQ(Searched(result.out), last.tried);
            EXPECT_EQ(last.tried, std::stoull(last.end) - last.first);
            tried += last.tried;
            const bool found = result.out.find(expected_find) != std::string::npos;
            EXPECT_EQ(found, kind.secret_position >= last.first && kind.secret_position < next) << result.out;
            EXPECT_EQ(last.found, found ? 1U : 0U);
            finds += found ? 1 : 0;
        }
        // Two sets of slices and one set of cuts, each the whole search.
        EXPECT_EQ(tried, 3 * kind.total) << kind.source[1];
        EXPECT_EQ(finds, 3U) << kind.source[1];
    }
}

TEST_F(RecoverScaleTest, StatusObjectsComeEveryFewSecondsAndAtTheEnd) {
    Encrypt("early.enc", idDES, false, "aaaaaab");
    Encrypt("never.enc", idDES, false, "in no source");
    test::ProcessOptions options;
    options.cwd = dir_.Path();
    test::RunningProcess run({VORREL_RECOVER_BINARY, "--mask", "?l?l?l?l?l?l?l", "--option", "/des", "--cfb", "-j2",
                              "--status-json", "--status-timer", "1", "early.enc", "never.enc"},
                             "", options);
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    run.Signal(SIGINT);
    const ProcessResult r = run.Wait();
    EXPECT_EQ(r.exit_code, 128 + SIGINT) << r.out << r.err;
    const std::vector<Status> status = StatusLines(r.err);
    ASSERT_GE(status.size(), 3U) << r.err;
    for (std::size_t i = 0; i + 1 < status.size(); ++i) {
        EXPECT_EQ(status[i].status, "running");
        EXPECT_EQ(status[i].total, "8031810176");  // 26^7
        EXPECT_EQ(status[i].end, "8031810176");
        if (i > 0) {
            EXPECT_GE(status[i].position, status[i - 1].position);
        }
    }
    EXPECT_EQ(status.back().status, "stopped");
    EXPECT_EQ(status.back().found, 1U);
    std::smatch resume;
    ASSERT_TRUE(std::regex_search(r.out, resume, std::regex("resume with --skip ([0-9]+)"))) << r.out;
    // The find is not written: the resume position is at or before it, and the last object says where.
    EXPECT_EQ(resume[1], "1");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), static_cast<std::ptrdiff_t>(status.size())) << r.err;
}

TEST(RecoverResumeTest, TheResumeOptionsKeepTheStretch) {
    recover::SearchRequest request;
    EXPECT_EQ(recover::ResumeOptions(request, 77), "--skip 77");
    request.slice = 3;
    request.slices = 8;
    EXPECT_EQ(recover::ResumeOptions(request, 1234), "--slice 3/8 --skip 1234");
    request.slices = 0;
    request.skip = 100;
    request.limit = 50;
    EXPECT_EQ(recover::ResumeOptions(request, 120), "--skip 120 --limit 30");
    request.limit = ~uint64_t{0};
    EXPECT_EQ(recover::ResumeOptions(request, 120), "--skip 120 --limit 18446744073709551495");
}

TEST_F(RecoverScaleTest, UnusableStretchOptions) {
    WriteText("w.txt", "a\n");
    const std::vector<std::vector<std::string>> cases = {
        {"--mask", "?d", "--limit", "0", "x.enc"},
        {"--mask", "?d", "-l", "x", "x.enc"},
        {"--mask", "?d", "--slice", "0/3", "x.enc"},
        {"--mask", "?d", "--slice", "4/3", "x.enc"},
        {"--mask", "?d", "--slice", "3", "x.enc"},
        {"--mask", "?d", "--slice", "1/2", "--limit", "5", "x.enc"},
        {"--wordlist", "-", "--slice", "1/2", "x.enc"},
        {"--limit", "5", "x.enc"},
        {"--slice", "1/2", "x.enc"},
        {"--status-json", "x.enc"},
        {"--mask", "?d", "--status-json", "--status-timer", "0", "x.enc"},
    };
    for (const std::vector<std::string>& args : cases) {
        const ProcessResult r = Recover(args);
        EXPECT_EQ(r.exit_code, 2) << args[0] << " " << args[1] << " " << args[2] << r.out << r.err;
        EXPECT_NE(r.err.find("vorrel-recover: "), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace vorrel
