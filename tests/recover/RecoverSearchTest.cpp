// vorrel-recover's search through the built programs: files written by vorrel-encrypt, found again from
// wordlists, rules and masks. The expected passphrases, options and plaintexts are the ones given to
// vorrel-encrypt.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "search/SearchKernel.h"
#include "support/Fixtures.h"
#include "support/Process.h"
#include "support/Terminal.h"

namespace vorrel {
namespace {

namespace fs = std::filesystem;
using test::ProcessResult;

const std::vector<std::string> kOptions = {"/blowfish", "/cast128", "/cast256",  "/des",    "/3des",   "/gost",
                                           "/ice",      "/thinice", "/ice2",     "/mars",   "/misty1", "/rc2",
                                           "/rc4",      "/rc5",     "/rijndael", "/twofish"};

std::vector<uint8_t> Plain(const std::string& seed) {
    std::string text;
    for (int i = 0; text.size() < 3000; ++i) {
        text += seed;
        text += " line ";
        text += std::to_string(i);
        text += " of a letter.\n";
    }
    return {text.begin(), text.end()};
}

class RecoverSearchTest : public testing::Test {
protected:
    // name.enc under the folder, from plain, through vorrel-encrypt.
    void Encrypt(const std::string& name, const std::vector<uint8_t>& plain, const std::string& option, bool cbc,
                 const std::string& passphrase) {
        const std::string path = dir_ / name;
        fs::create_directories(fs::path(path).parent_path());
        test::WriteFileBytes(path, plain);
        std::vector<std::string> argv = {VORREL_ENCRYPT_BINARY, path, option};
        if (cbc) argv.emplace_back("/cbc");
        const ProcessResult r = test::RunProcess(argv, passphrase + "\n");
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        fs::remove(path);
    }

    void WriteText(const std::string& name, const std::string& text) {
        test::WriteFileBytes(dir_ / name, std::vector<uint8_t>(text.begin(), text.end()));
    }

    ProcessResult Recover(std::vector<std::string> args) {
        args.insert(args.begin(), VORREL_RECOVER_BINARY);
        test::ProcessOptions options;
        options.cwd = dir_.Path();
        return test::RunProcess(args, "", options);
    }

    bool Exists(const std::string& name) const { return fs::exists(dir_ / name); }
    std::vector<uint8_t> Read(const std::string& name) const { return test::ReadFileBytes(dir_ / name); }

    test::TempDir dir_;
};

TEST_F(RecoverSearchTest, MillionLineCrLfWordlistWithThePassphraseNearItsEnd) {
    std::string words;
    words.reserve(12'000'000);
    for (int i = 0; i < 1'000'000; ++i) {
        if (i == 999'990) {
            words += "Sunflower!77";
        } else {
            words += 'w';
            words += std::to_string(i);
        }
        words += "\r\n";
    }
    WriteText("words.txt", words);
    const std::vector<uint8_t> plain = Plain("million");
    Encrypt("letter.txt", plain, "/rc5", false, "Sunflower!77");
    const ProcessResult r =
        Recover({"--wordlist", "words.txt", "--option", "/rc5", "--show-passphrase", "letter.txt.enc"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("letter.txt.enc: passphrase found (candidate 999991): Sunflower!77\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(Read("letter.txt"), plain);
}

TEST_F(RecoverSearchTest, MaskOfMillionsInOneMode) {
    // One file and one mode: the Rijndael keys test its verifier on the way, in that mode's answer.
    for (const bool cbc : {false, true}) {
        const std::vector<uint8_t> plain = Plain(cbc ? "mask cbc" : "mask cfb");
        Encrypt("m.txt", plain, "/rijndael", cbc, "zzy97");
        // 26^3 * 100 = 1757600 candidates; "zzy97" is number 25*676 + 25*26 + 24 = 17574, times 100, plus 97.
        const ProcessResult r = Recover({"--mask", "?l?l?l?d?d", "--option", "/rijndael", cbc ? "--cbc" : "--cfb",
                                         "--show-passphrase", "m.txt.enc"});
        ASSERT_EQ(r.exit_code, 0) << cbc << r.out << r.err;
        EXPECT_NE(r.out.find("passphrase found (candidate 1757498): zzy97\n"), std::string::npos) << r.out;
        EXPECT_EQ(Read("m.txt"), plain);
        fs::remove(dir_ / "m.txt");
        fs::remove(dir_ / "m.txt.enc");
    }
}

TEST_F(RecoverSearchTest, RulesMakeThePassphraseFromAListedWord) {
    const std::vector<uint8_t> plain = Plain("rules");
    Encrypt("r.txt", plain, "/blowfish", true, "Rex1987");
    WriteText("names.txt", "cat\ndog\nrex\nbird\n");
    // Without the rules the word alone opens nothing.
    ProcessResult r = Recover({"--wordlist", "names.txt", "r.txt.enc"});
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_FALSE(Exists("r.txt"));
    r = Recover({"--wordlist", "names.txt", "--rules", "--show-passphrase", "r.txt.enc"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    // "rex" is the third word: 2 * 768 variants before it, then its capitalised form with year 1987.
    EXPECT_NE(r.out.find("(candidate " + std::to_string(2 * 768 + 192 + 111 + 37 + 1) + "): Rex1987\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("(/blowfish /cbc)"), std::string::npos) << r.out;
    EXPECT_EQ(Read("r.txt"), plain);
}

// A rule of the shipped best64.rule kept in the tests' data (^e ^h ^t: "the" before the word).
TEST_F(RecoverSearchTest, RuleFileMakesThePassphraseFromAListedWord) {
    const std::string rules = std::string(VORREL_SAMPLE_DIR) + "/../hashcat/rules/best64.rule";
    std::ifstream in(rules);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] != '#') lines.push_back(line);
    }
    const auto at = std::find(lines.begin(), lines.end(), "^e ^h ^t");
    ASSERT_NE(at, lines.end());
    const std::vector<uint8_t> plain = Plain("rule file");
    Encrypt("t.txt", plain, "/twofish", false, "thedragon");
    WriteText("names.txt", "cat\ndog\ndragon\nbird\n");
    const ProcessResult r =
        Recover({"--wordlist", "names.txt", "--rules-file", rules, "--show-passphrase", "t.txt.enc"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    // Word by word, each through every rule: two words before "dragon".
    const std::size_t position = 2 * lines.size() + static_cast<std::size_t>(at - lines.begin());
    EXPECT_NE(r.out.find("(candidate " + std::to_string(position + 1) + "): thedragon\n"), std::string::npos) << r.out;
    EXPECT_EQ(Read("t.txt"), plain);
}

TEST_F(RecoverSearchTest, HybridWordAndMaskMakeThePassphrase) {
    const std::vector<uint8_t> plain = Plain("hybrid");
    Encrypt("h.txt", plain, "/rijndael", false, "dragon42");
    WriteText("names.txt", "cat\ndog\ndragon\nbird\n");
    const ProcessResult r =
        Recover({"-a", "wordlist+mask", "-w", "names.txt", "-m", "?d?d", "--show-passphrase", "h.txt.enc"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    // Each word with 00 to 99: two words before "dragon", then 42.
    EXPECT_NE(r.out.find("(candidate " + std::to_string(2 * 100 + 42 + 1) + "): dragon42\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(Read("h.txt"), plain);
}

TEST_F(RecoverSearchTest, CustomCharsetsMakeThePassphrase) {
    const std::vector<uint8_t> plain = Plain("charsets");
    Encrypt("c.txt", plain, "/rijndael", true, "b7Qx");
    const ProcessResult r =
        Recover({"-1", "?l?d", "--custom-charset2=QRS", "--mask", "?1?1?2x", "--show-passphrase", "c.txt.enc"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    // ?1 is a-z then 0-9: b is 1, 7 is 33; Q is the first of ?2: (1 * 36 + 33) * 3 + 0 = 207.
    EXPECT_NE(r.out.find("(candidate 208): b7Qx\n"), std::string::npos) << r.out;
    EXPECT_EQ(Read("c.txt"), plain);
}

TEST_F(RecoverSearchTest, SkipResumesAtItsPosition) {
    Encrypt("s.txt", Plain("skip"), "/des", true, "4321");
    struct Case {
        const char* skip;
        int exit_code;
    };
    for (const Case& c : {Case{"4322", 1}, Case{"4321", 0}, Case{"4000", 0}, Case{"20000", 1}}) {
        fs::remove(dir_ / "s.txt");
        const ProcessResult r = Recover({"--mask", "?d?d?d?d", "--skip", c.skip, "--option=/des", "s.txt.enc"});
        EXPECT_EQ(r.exit_code, c.exit_code) << c.skip << r.out << r.err;
        EXPECT_EQ(Exists("s.txt"), c.exit_code == 0) << c.skip;
    }
}

TEST_F(RecoverSearchTest, InterruptPrintsTheResumePositionAndWritesNothing) {
    Encrypt("i.txt", Plain("interrupt"), "/blowfish", false, "never in the mask");
    test::ProcessOptions options;
    options.cwd = dir_.Path();
    test::RunningProcess run({VORREL_RECOVER_BINARY, "--mask", "?a?a?a?a?a?a", "--option", "/blowfish", "i.txt.enc"},
                             "", options);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    run.Signal(SIGINT);
    const ProcessResult r = run.Wait();
    EXPECT_EQ(r.exit_code, 128 + SIGINT) << r.out << r.err;
    std::smatch found;
    ASSERT_TRUE(
        std::regex_search(r.out, found, std::regex("interrupted at candidate ([0-9]+): resume with --skip ([0-9]+)")))
        << r.out << r.err;
    EXPECT_EQ(found[1], found[2]);
    // Every candidate before the resume position was tried, in both modes: a block the signal cut short is
    // not passed over.
    const uint64_t resume = std::stoull(found[2]);
    std::smatch searched;
    ASSERT_TRUE(std::regex_search(r.out, searched, std::regex("in ([0-9]+) verifier trials"))) << r.out;
    EXPECT_GE(std::stoull(searched[1]), 2 * resume) << r.out;
    // Nothing found is decrypted after an interrupt: no chance of a false match is weighed.
    EXPECT_EQ(r.out.find("by accident"), std::string::npos) << r.out;
    EXPECT_FALSE(Exists("i.txt"));
}

TEST_F(RecoverSearchTest, AFileFoundIsNotTestedAgain) {
    // Two files, one thread, one option and mode: "first" opens with candidate 1 and "last" with the last
    // of n; after candidate 1 only "last" is tested, so n + 1 trials in all (a group of lanes or so more at
    // most), not 2n.
    constexpr uint64_t n = 20000;
    std::string words = "first\n";
    for (uint64_t i = 2; i < n; ++i) {
        words += 'w';
        words += std::to_string(i);
        words += '\n';
    }
    words += "last\n";
    WriteText("words.txt", words);
    Encrypt("a.txt", Plain("first"), "/des", true, "first");
    Encrypt("b.txt", Plain("last"), "/des", true, "last");
    const ProcessResult r =
        Recover({"--wordlist", "words.txt", "--option", "/des", "--cbc", "-j", "1", "a.txt.enc", "b.txt.enc"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    std::smatch found;
    ASSERT_TRUE(std::regex_search(
        r.out, found,
        std::regex("searched ([0-9]+) candidates in ([0-9]+) verifier trials; .* by accident: about 1 in ([0-9.e+]+)")))
        << r.out;
    EXPECT_EQ(std::stoull(found[1]), n);
    const uint64_t trials = std::stoull(found[2]);
    EXPECT_GE(trials, n + 1);
    // The found file leaves the search after the group of its find: the widest kernel's group at most.
    EXPECT_LE(trials, n + kSearchMaxLanes) << r.out;
    // Each trial passes a wrong key with 2^-64 (the figure is printed to three digits).
    EXPECT_GE(std::stod(found[3]), 0.995 * 18446744073709551616.0 / static_cast<double>(n + kSearchMaxLanes)) << r.out;
    EXPECT_EQ(Read("a.txt"), Plain("first"));
    EXPECT_EQ(Read("b.txt"), Plain("last"));
}

TEST_F(RecoverSearchTest, InterruptReachesASearchInALineWithoutEnd) {
    // /dev/zero is one line that never ends: Ctrl-C must still end the run.
    Encrypt("z.txt", Plain("zero"), "/des", false, "zero");
    test::ProcessOptions options;
    options.cwd = dir_.Path();
    test::RunningProcess run({VORREL_RECOVER_BINARY, "--wordlist", "/dev/zero", "z.txt.enc"}, "", options);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    run.Signal(SIGINT);
    const ProcessResult r = run.Wait();
    EXPECT_EQ(r.exit_code, 128 + SIGINT) << r.out << r.err;
    EXPECT_NE(r.out.find("resume with --skip 0\n"), std::string::npos) << r.out;
    EXPECT_FALSE(Exists("z.txt"));
}

TEST_F(RecoverSearchTest, WordlistOnStandardInput) {
    const std::vector<uint8_t> plain = Plain("stdin");
    Encrypt("p.txt", plain, "/mars", false, "from a pipe");
    test::ProcessOptions options;
    options.cwd = dir_.Path();
    const std::vector<std::string> argv = {VORREL_RECOVER_BINARY, "--wordlist", "-", "--show-passphrase", "p.txt.enc"};
    for (const bool pipe : {false, true}) {
        fs::remove(dir_ / "p.txt");
        options.stdin_pipe = pipe;
        const ProcessResult r = test::RunProcess(argv, "alpha\r\nbeta\nfrom a pipe\ngamma\n", options);
        ASSERT_EQ(r.exit_code, 0) << pipe << r.out << r.err;
        EXPECT_NE(r.out.find("p.txt.enc: passphrase found (candidate 3): from a pipe\n"), std::string::npos) << r.out;
        EXPECT_EQ(Read("p.txt"), plain);
    }
    // Closed, standard input reads as empty: nothing is tried and nothing written.
    fs::remove(dir_ / "p.txt");
    options.stdin_pipe = false;
    options.close_stdin = true;
    const ProcessResult r = test::RunProcess(argv, "", options);
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("searched 0 candidates"), std::string::npos) << r.out;
    EXPECT_FALSE(Exists("p.txt"));
}

// "-" is standard input for the passphrase list as for the wordlist; typed at a terminal the list would be
// echoed, so there it is refused before any file.
TEST_F(RecoverSearchTest, PassphraseFileOnStandardInput) {
    const std::vector<uint8_t> plain = Plain("list");
    Encrypt("p.txt", plain, "/cast256", true, "second");
    test::ProcessOptions options;
    options.cwd = dir_.Path();
    const std::vector<std::string> argv = {VORREL_RECOVER_BINARY, "--passphrase-file", "-", "p.txt.enc"};
    for (const bool pipe : {false, true}) {
        SCOPED_TRACE(pipe ? "pipe" : "file");
        fs::remove(dir_ / "p.txt");
        options.stdin_pipe = pipe;
        const ProcessResult r = test::RunProcess(argv, "first\r\nsecond\nthird\n", options);
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("recovered p.txt.enc -> p.txt (/cast256 /cbc"), std::string::npos) << r.out;
        EXPECT_EQ(Read("p.txt"), plain);
    }
    fs::remove(dir_ / "p.txt");
    const ProcessResult none = test::RunProcess(argv, "", options);
    EXPECT_EQ(none.exit_code, 3);
    EXPECT_EQ(none.err, "vorrel-recover: no passphrase on standard input\n");

    test::PseudoTerminalRun run({VORREL_RECOVER_BINARY, "--passphrase-file", "-", dir_ / "p.txt.enc"});
    ASSERT_TRUE(run.Started());
    EXPECT_TRUE(run.WaitFor("which is a terminal")) << run.Seen();
    EXPECT_EQ(run.Wait(), 3);
    EXPECT_FALSE(Exists("p.txt"));
}

TEST_F(RecoverSearchTest, InterruptWhileSkippingOrWaitingForInput) {
    Encrypt("w.txt", Plain("wait"), "/des", false, "not listed");
    struct Case {
        std::vector<std::string> args;
        std::string said;
    };
    const std::vector<Case> cases = {
        // One endless line: the skip never reaches 5.
        {{"--wordlist", "/dev/zero", "--skip", "5"},
         "interrupted at candidate 0 while skipping to 5: resume with --skip 5\n"},
        // A pipe that stays open after two lines: the skip, then the search, wait for more.
        {{"--wordlist", "-", "--skip", "5"}, "interrupted at candidate 2 while skipping to 5: resume with --skip 5\n"},
        {{"--wordlist", "-", "--option", "/des"}, "interrupted at candidate 2: resume with --skip 2\n"},
    };
    for (const Case& c : cases) {
        test::ProcessOptions options;
        options.cwd = dir_.Path();
        options.stdin_pipe = true;
        options.stdin_held_open = true;
        std::vector<std::string> argv = {VORREL_RECOVER_BINARY};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        argv.emplace_back("w.txt.enc");
        test::RunningProcess run(argv, "one\ntwo\n", options);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        run.Signal(SIGINT);
        const ProcessResult r = run.Wait(10);
        EXPECT_EQ(r.exit_code, 128 + SIGINT) << c.args[1] << r.out << r.err;
        EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
        EXPECT_FALSE(Exists("w.txt"));
    }
}

TEST_F(RecoverSearchTest, InterruptAfterAFindResumesAtOrBeforeIt) {
    // f.txt opens with the second line; g.txt with nothing listed, so the search waits on the open pipe and
    // the signal comes after the find but before f.txt is written.
    Encrypt("f.txt", Plain("found"), "/des", false, "two");
    Encrypt("g.txt", Plain("waiting"), "/des", false, "not listed");
    test::ProcessOptions options;
    options.cwd = dir_.Path();
    options.stdin_pipe = true;
    options.stdin_held_open = true;
    test::RunningProcess run({VORREL_RECOVER_BINARY, "--wordlist", "-", "--option", "/des", "f.txt.enc", "g.txt.enc"},
                             "one\ntwo\nthree\n", options);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    run.Signal(SIGINT);
    const ProcessResult r = run.Wait(10);
    EXPECT_EQ(r.exit_code, 128 + SIGINT) << r.out << r.err;
    EXPECT_FALSE(Exists("f.txt"));
    EXPECT_NE(r.out.find("interrupted at candidate 3; found but not written: f.txt.enc: resume with --skip 1\n"),
              std::string::npos)
        << r.out;
    // The printed position, resumed with the same list, finds it again.
    WriteText("list.txt", "one\ntwo\nthree\n");
    const ProcessResult again = Recover({"--wordlist", "list.txt", "--skip", "1", "--option", "/des", "f.txt.enc"});
    EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
    EXPECT_EQ(Read("f.txt"), Plain("found"));
}

// An RC4 file whose verifier passes in both modes: --cfb or --cbc narrows the search, and the content rule
// still decides which mode wrote it. The plaintext is long regular text, which the rule decides.
TEST_F(RecoverSearchTest, Rc4ModeRestrictionKeepsTheContentRule) {
    const std::vector<uint8_t> plain = Plain("rc4 modes");
    struct Case {
        bool written_cbc;
        const char* restriction;
        int exit_code;
        const char* said;
    };
    const std::vector<Case> cases = {
        {true, "--cfb", 1, "no-match c.txt.enc: RC4 opens it in both modes and the content shows /cbc, which --cfb"},
        {true, "--cbc", 0, "recovered c.txt.enc -> c.txt (/rc4 /cbc)"},
        {false, "--cbc", 1, "no-match c.txt.enc: RC4 opens it in both modes and the content shows CFB, which --cbc"},
        {false, "--cfb", 0, "recovered c.txt.enc -> c.txt (/rc4)"},
    };
    WriteText("list.txt", "wrong\nalpha\n");
    for (const Case& c : cases) {
        fs::remove(dir_ / "c.txt.enc");
        fs::remove(dir_ / "c.txt");
        Encrypt("c.txt", plain, "/rc4", c.written_cbc, "alpha");
        // Both modes pass this verifier, as vorrel-identify says.
        const ProcessResult identified = test::RunProcess({VORREL_IDENTIFY_BINARY, dir_ / "c.txt.enc"}, "alpha\n");
        ASSERT_NE(identified.out.find("/rc4\n"), std::string::npos) << identified.out;
        ASSERT_NE(identified.out.find("/rc4 /cbc\n"), std::string::npos) << identified.out;
        const ProcessResult r = Recover({"--wordlist", "list.txt", "--option", "/rc4", c.restriction, "c.txt.enc"});
        EXPECT_EQ(r.exit_code, c.exit_code) << c.restriction << r.out << r.err;
        EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
        if (c.exit_code == 0) {
            EXPECT_EQ(Read("c.txt"), plain) << c.restriction;
        } else {
            EXPECT_FALSE(Exists("c.txt")) << c.restriction;
        }
    }
}

TEST_F(RecoverSearchTest, AStartThatFailsCreatesNothing) {
    Encrypt("f.txt", Plain("fail"), "/des", false, "x");
    fs::create_directory(dir_ / "folder");
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string said;
    };
    const std::vector<Case> cases = {
        {{"--wordlist", "missing.txt"}, 3, "cannot open the wordlist 'missing.txt': No such file or directory\n"},
        {{"--wordlist", "folder"}, 3, "cannot open the wordlist 'folder': Is a directory\n"},
        {{"--mask", "?q"}, 2, "vorrel-recover: "},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--report", "report.json", "-o", "out", "f.txt.enc"});
        const ProcessResult r = Recover(args);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.args[1] << r.out << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_EQ(dir_.List(), (std::vector<std::string>{"f.txt.enc", "folder"})) << c.args[1];
    }
}

TEST_F(RecoverSearchTest, NoCandidateOpensTheFile) {
    Encrypt("n.txt", Plain("none"), "/twofish", false, "not listed");
    WriteText("list.txt", "one\ntwo\nthree\n");
    const ProcessResult r = Recover({"--wordlist", "list.txt", "n.txt.enc"});
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("searched 3 candidates in 96 verifier trials"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("no-match 1"), std::string::npos) << r.out;
    EXPECT_EQ(dir_.List(), (std::vector<std::string>{"list.txt", "n.txt.enc"}));
}

TEST_F(RecoverSearchTest, BytesOutsideAsciiAndThePassphraseKeptOutOfPipesAndReports) {
    const std::string passphrase = "p\xc3\xa4ssw\xc3\xb6rd\xff";
    const std::vector<uint8_t> plain = Plain("bytes");
    Encrypt("b.txt", plain, "/cast256", true, passphrase);
    WriteText("list.txt", "alpha\n" + passphrase + "\nomega\n");
    // Standard output is a pipe here: the passphrase is not printed, nor written to the report.
    ProcessResult r = Recover({"--wordlist", "list.txt", "--report", "report.json", "--dry-run", "b.txt.enc"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("b.txt.enc: passphrase found (candidate 2); not shown"), std::string::npos) << r.out;
    const std::vector<uint8_t> report = Read("report.json");
    for (const std::string& text : {r.out, r.err, std::string(report.begin(), report.end())}) {
        EXPECT_EQ(text.find("ssw"), std::string::npos) << text;
        EXPECT_EQ(text.find("p\\xc3"), std::string::npos) << text;
    }
    EXPECT_FALSE(Exists("b.txt"));  // --dry-run
    r = Recover({"--wordlist", "list.txt", "--show-passphrase", "b.txt.enc"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(": p\\xc3\\xa4ssw\\xc3\\xb6rd\\xff\n"), std::string::npos) << r.out;
    EXPECT_EQ(Read("b.txt"), plain);
}

TEST_F(RecoverSearchTest, EveryOptionAndModeInOneRun) {
    std::string words;
    for (int i = 0; i < 200; ++i) {
        words += "filler";
        words += std::to_string(i);
        words += '\n';
    }
    std::vector<std::pair<std::string, std::vector<uint8_t>>> expected;
    for (const std::string& option : kOptions) {
        for (const bool cbc : {false, true}) {
            const std::string name = option.substr(1) + (cbc ? "-cbc" : "-cfb") + ".txt";
            const std::string passphrase = "pw " + name;
            words += passphrase + "\n";
            expected.emplace_back(name, Plain(name));
            Encrypt("tree/" + name, expected.back().second, option, cbc, passphrase);
        }
    }
    WriteText("words.txt", words);
    const ProcessResult r = Recover({"--wordlist", "words.txt", "-r", "tree"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("recovered 32,"), std::string::npos) << r.out;
    for (const auto& [name, plain] : expected) EXPECT_EQ(Read("tree/" + name), plain) << name;
}

TEST_F(RecoverSearchTest, OnATerminalProgressAndThePassphraseAreShown) {
    Encrypt("t.txt", Plain("terminal"), "/gost", false, "Terminal 7");
    WriteText("list.txt", "one\nTerminal 7\n");
    {
        test::PseudoTerminalRun run(
            {VORREL_RECOVER_BINARY, "--wordlist", dir_ / "list.txt", "--dry-run", dir_ / "t.txt.enc"});
        ASSERT_TRUE(run.Started());
        EXPECT_TRUE(run.WaitFor("(candidate 2): Terminal 7")) << run.Seen();
        EXPECT_EQ(run.Wait(), 0) << run.Seen();
    }
    // A search too long to finish: the progress line comes, with the total of the mask, then Ctrl-C.
    test::PseudoTerminalRun run(
        {VORREL_RECOVER_BINARY, "--mask", "?a?a?a?a?a?a", "--option", "/blowfish", dir_ / "t.txt.enc"});
    ASSERT_TRUE(run.Started());
    EXPECT_TRUE(run.WaitFor(" of 735091890625 (")) << run.Seen();
    EXPECT_TRUE(run.WaitFor(" left")) << run.Seen();
    run.Signal(SIGINT);
    EXPECT_TRUE(run.WaitFor("resume with --skip ")) << run.Seen();
    EXPECT_EQ(run.Wait(), 128 + SIGINT) << run.Seen();
    EXPECT_FALSE(Exists("t.txt"));
}

TEST_F(RecoverSearchTest, UnusableSearchOptions) {
    WriteText("w.txt", "a\n");
    const std::vector<std::vector<std::string>> cases = {
        {"--rules", "x.enc"},
        {"--wordlist", "w.txt", "--mask", "?d", "x.enc"},
        {"--mask", "?x", "x.enc"},
        {"--mask", "?d", "--option", "/idea", "x.enc"},
        {"--mask", "?d", "--option", "/Blowfish", "x.enc"},
        {"--mask", "?d", "--cbc", "--cfb", "x.enc"},
        {"--mask", "?d", "--skip", "-1", "x.enc"},
        {"--wordlist", "w.txt", "--increment", "x.enc"},
        {"--skip", "3", "x.enc"},
        {"--wordlist", "w.txt", "--passphrase-file", "w.txt", "x.enc"},
    };
    for (const std::vector<std::string>& args : cases) {
        const ProcessResult r = Recover(args);
        EXPECT_EQ(r.exit_code, 2) << args[0] << " " << args[1] << r.out << r.err;
        EXPECT_NE(r.err.find("vorrel-recover: "), std::string::npos) << r.err;
    }
}

// Every option's kernel finds its files through the command at each place of a group of candidates: the first
// and last of the first group of the widest kernel (512 candidates), the first of the next, and the last of a
// short last group; in both modes, each file at its own candidate.
TEST_F(RecoverSearchTest, EveryOptionFindsItsFilesAcrossTheLaneGroups) {
    struct Place {
        const char* passphrase;  // "?d?d?d" makes candidate n as n in three digits
        bool cbc;
    };
    const Place kPlaces[] = {{"000", false}, {"511", true}, {"512", false}, {"999", true}};
    for (const std::string& option : kOptions) {
        SCOPED_TRACE(option);
        std::vector<std::string> args = {"--mask", "?d?d?d", "--option", option, "--show-passphrase"};
        for (const Place& place : kPlaces) {
            const std::string name = option.substr(1) + place.passphrase + ".txt";
            Encrypt(name, Plain(name), option, place.cbc, place.passphrase);
            args.push_back(name + ".enc");
        }
        const ProcessResult r = Recover(args);
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        for (const Place& place : kPlaces) {
            const std::string name = option.substr(1) + place.passphrase + ".txt";
            const std::string found = "passphrase found (candidate " + std::to_string(std::stoi(place.passphrase) + 1) +
                                      "): " + place.passphrase + "\n";
            EXPECT_NE(r.out.find(found), std::string::npos) << found << r.out;
            EXPECT_EQ(Read(name), Plain(name)) << name;
        }
    }
}

// A wordlist that lists the passphrase twice, both times within one group of the widest kernel: the earlier
// line is the one reported.
TEST_F(RecoverSearchTest, TheFirstOfTwoOpeningCandidatesIsReported) {
    std::string words;
    for (int i = 0; i < 600; ++i) {
        words += i == 5 || i == 300 ? std::string("twice") : std::to_string(1000 + i);
        words += '\n';
    }
    WriteText("twice.txt", words);
    for (const std::string option : {"/des", "/3des", "/rijndael", "/blowfish", "/gost"}) {
        SCOPED_TRACE(option);
        Encrypt("t.txt", Plain("twice"), option, true, "twice");
        const ProcessResult r =
            Recover({"--wordlist", "twice.txt", "--option", option, "--show-passphrase", "t.txt.enc"});
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("passphrase found (candidate 6): twice\n"), std::string::npos) << r.out;
        fs::remove(dir_ / "t.txt");
        fs::remove(dir_ / "t.txt.enc");
    }
}

}  // namespace
}  // namespace vorrel
