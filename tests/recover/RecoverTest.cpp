// vorrel-recover's parts: the command line, the report's text, the shard hash, the RC4 rule, the passphrase
// file and the run's exit codes, over the fake platform and a fake file tree.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "command/recover/PassphraseList.h"
#include "command/recover/RecoverOptions.h"
#include "command/recover/RecoverReport.h"
#include "command/recover/RecoverRun.h"
#include "format/Rc4Choice.h"
#include "support/FakePlatform.h"
#include "support/Fixtures.h"
#include "support/Kat.h"

namespace vorrel::recover {
namespace {

TEST(RecoverOptionsTest, ParsesGnuStyleOptions) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const Case cases[] = {
        {{"-rn", "-j4", "a", "b"}, ""},
        {{"--recursive", "--jobs=4", "--dry", "a", "b"}, ""},  // an unambiguous prefix
        {{"--jobs", "4", "-rn", "--", "a", "b"}, ""},
        {{"--bogus"}, "unrecognized option '--bogus'"},
        {{"--f"}, "option '--f' is ambiguous"},  // --follow, --force
        {{"-x"}, "invalid option -- 'x'"},
        {{"-j"}, "option requires an argument -- 'j'"},
        {{"--report"}, "option '--report' requires an argument"},
        {{"--force=yes"}, "option '--force' doesn't allow an argument"},
        {{"-j0"}, "invalid number of jobs '0' (1 to 1024)"},
        {{"--jobs=4x"}, "invalid number of jobs '4x' (1 to 1024)"},
        {{"--shard=0/3"}, "invalid shard '0/3' (K/N with 1 <= K <= N)"},
        {{"--shard=4/3"}, "invalid shard '4/3' (K/N with 1 <= K <= N)"},
        {{"--shard=3"}, "invalid shard '3' (K/N with 1 <= K <= N)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const ParseResult r = ParseRecoverArguments(c.args);
        EXPECT_EQ(r.error, c.error);
        if (c.error.empty()) {
            EXPECT_EQ(r.options.paths, (std::vector<std::string>{"a", "b"}));
            EXPECT_TRUE(r.options.recursive);
            EXPECT_TRUE(r.options.dry_run);
            EXPECT_EQ(r.options.jobs, 4U);
        }
    }
    const ParseResult r = ParseRecoverArguments({"--", "-r", "-o", "--shard=2/5"});
    EXPECT_EQ(r.options.paths, (std::vector<std::string>{"-r", "-o", "--shard=2/5"}));
    const ParseResult values = ParseRecoverArguments({"-ofolder", "--passphrase-file", "-", "--shard=2/5", "-"});
    EXPECT_EQ(values.options.output_dir, "folder");
    EXPECT_EQ(values.options.passphrase_file, "-");
    EXPECT_EQ(values.options.shard, 2U);
    EXPECT_EQ(values.options.shards, 5U);
    EXPECT_EQ(values.options.paths, std::vector<std::string>{"-"});
}

TEST(RecoverReportTest, JsonKeepsUtf8AndEscapesEverythingElse) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain name.enc", R"("plain name.enc")"},
        {"say \"hi\"\\", R"("say \"hi\"\\")"},
        {"tab\tnew\nline\x01\x7f", R"("tab\tnew\nline\u0001\u007f")"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\x91", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\x91\""},
        {"caf\xe9", R"("caf\udce9")"},                          // Latin-1, not UTF-8
        {"\xc0\xaf", R"("\udcc0\udcaf")"},                      // overlong
        {"\xed\xa0\x80", R"("\udced\udca0\udc80")"},            // a surrogate
        {"\xf4\x90\x80\x80", R"("\udcf4\udc90\udc80\udc80")"},  // past U+10FFFF
        {"\xe2\x82", R"("\udce2\udc82")"},                      // cut short
    };
    for (const auto& [bytes, json] : cases) EXPECT_EQ(JsonString(bytes), json);

    FileResult result;
    result.path = "a.enc";
    result.status = FileStatus::kRecovered;
    result.option = "/rc4";
    result.cbc = true;
    result.output = "a";
    result.bytes = 12;
    EXPECT_EQ(
        ReportLine(result),
        R"({"path":"a.enc","status":"recovered","option":"/rc4","cbc":true,"output":"a","bytes":12,"message":""})");
    result.status = FileStatus::kNoMatch;
    result.option.clear();
    result.output.clear();
    result.bytes = 0;
    result.message = "no passphrase opens it";
    EXPECT_EQ(ReportLine(result),
              R"({"path":"a.enc","status":"no-match","option":null,"cbc":null,"output":null,"bytes":0,)"
              R"("message":"no passphrase opens it"})");
}

TEST(RecoverShardTest, PathHashIsFnv1a64) {
    // The FNV test suite's values for FNV-1a, 64 bits.
    EXPECT_EQ(PathHash(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(PathHash("a"), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(PathHash("foobar"), 0x85944171f73967e8ULL);
}

std::vector<uint8_t> Noise(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);  // NOLINT(cert-msc32-c,cert-msc51-cpp): fixed contents
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

std::vector<uint8_t> English(std::size_t n) {
    const std::string text = "It was the best of times, it was the worst of times, it was the age of wisdom. ";
    std::vector<uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(text[i % text.size()]);
    return bytes;
}

// Two candidates that agree for `common` bytes and then part, as RC4's two modes do: one continues the
// plaintext, the other is noise.
std::pair<std::vector<uint8_t>, std::vector<uint8_t>> Parting(const std::vector<uint8_t>& plain, std::size_t common) {
    std::vector<uint8_t> wrong = plain;
    const std::vector<uint8_t> noise = Noise(plain.size(), 7);
    for (std::size_t i = common; i < plain.size(); ++i) wrong[i] = noise[i];
    return {plain, wrong};
}

TEST(Rc4ChoiceTest, ChoosesTheCandidateThatIsNotNoise) {
    const auto [text, text_wrong] = Parting(English(20000), 250);
    EXPECT_EQ(ChooseRc4Candidate(text, text_wrong, false).verdict, Rc4Verdict::kFirst);
    EXPECT_EQ(ChooseRc4Candidate(text_wrong, text, false).verdict, Rc4Verdict::kSecond);

    // Compressed or encrypted content is noise itself: no choice.
    const auto [noise, noise_wrong] = Parting(Noise(20000, 3), 250);
    EXPECT_EQ(ChooseRc4Candidate(noise, noise_wrong, false).verdict, Rc4Verdict::kUndecided);

    // Too few differing bytes to tell, even for text.
    const auto [short_text, short_wrong] = Parting(English(250 + kMinDiffering - 1), 250);
    EXPECT_EQ(ChooseRc4Candidate(short_text, short_wrong, true).verdict, Rc4Verdict::kUndecided);

    // Equal candidates: the same output either way, but only when they are the whole body.
    const std::vector<uint8_t> same = English(100);
    EXPECT_EQ(ChooseRc4Candidate(same, same, true).verdict, Rc4Verdict::kSame);
    EXPECT_EQ(ChooseRc4Candidate(same, same, false).verdict, Rc4Verdict::kUndecided);

    // Both structured: neither is the noise the wrong mode gives.
    const auto [a, b] = Parting(English(20000), 250);
    std::vector<uint8_t> shifted = English(20001);
    shifted.erase(shifted.begin() + 300);
    EXPECT_EQ(ChooseRc4Candidate(a, shifted, false).verdict, Rc4Verdict::kUndecided);
}

// Folders and files by path, for the walk; the report lines kept.
class FakeTree final : public FileTree {
public:
    std::map<std::string, EntryInfo> entries;
    std::vector<std::string> report;
    bool report_fails = false;
    bool report_lines_fail = false;  // the report is made, but its lines cannot be written (a full disk)

    EntryInfo Inspect(const std::string& path, bool) override {
        const auto it = entries.find(path);
        return it == entries.end() ? EntryInfo{} : it->second;
    }
    // Each path its own file; a path named nowhere is not there.
    std::optional<FileIdentity> Identify(const std::string& path) override {
        if (path == "." || entries.contains(path)) return FileIdentity{1, std::hash<std::string>{}(path)};
        return std::nullopt;
    }
    bool List(const std::string& folder, std::vector<std::string>& names) override {
        names.clear();
        for (const auto& [path, info] : entries) {
            if (path.starts_with(folder + "/") && path.find('/', folder.size() + 1) == std::string::npos)
                names.push_back(path.substr(folder.size() + 1));
        }
        return true;
    }
    bool MakeFolders(const std::string&) override { return true; }
    std::unique_ptr<ReportSink> CreateReport(const std::string&) override {
        if (report_fails) return nullptr;
        return std::make_unique<Sink>(report, report_lines_fail);
    }
    std::unique_ptr<ReportSink> OpenOutfile(const std::string&, std::string& reason) override {
        reason = "not in the fake tree";
        return nullptr;
    }
    std::unique_ptr<Stream> OpenWordlist(const std::string& path, std::function<bool()>) override {
        throw EFOpenError(path, "No such file or directory");
    }
    bool OutputIsTerminal() override { return terminal; }
    bool WriteResult(std::string_view) override { return false; }
    bool terminal = false;
    unsigned Cores() override { return 1; }

private:
    struct Sink final : ReportSink {
        Sink(std::vector<std::string>& lines, bool fails) : lines_(lines), fails_(fails) {}
        bool WriteLine(const std::string& line) override {
            if (fails_) return false;
            lines_.push_back(line);
            return true;
        }
        std::vector<std::string>& lines_;
        bool fails_;
    };
};

class RecoverRunTest : public ::testing::Test {
protected:
    void AddFile(const std::string& path, std::vector<uint8_t> bytes) {
        tree.entries[path] = {EntryKind::kFile, bytes.size(), ""};
        fake.files[path] = test::FakePlatform::File::Holding(std::move(bytes));
    }
    int Run(const std::vector<std::string>& args) { return RunRecoverCommand(args, fake, tree); }

    test::RegistryFixture registry;
    test::FakePlatform fake;
    FakeTree tree;
};

TEST_F(RecoverRunTest, HelpVersionAndUsageErrors) {
    EXPECT_EQ(Run({"--help"}), kRecoverOk);
    EXPECT_TRUE(fake.out.starts_with("Usage: vorrel-recover [OPTION]... PATH...\n"));
    fake.out.clear();
    EXPECT_EQ(Run({"--version"}), kRecoverOk);
    EXPECT_EQ(fake.out, std::string("vorrel-recover ") + VORREL_PROJECT_VERSION + "\n");

    EXPECT_EQ(Run({}), kRecoverUsage);
    EXPECT_EQ(fake.err, "vorrel-recover: missing PATH\nTry 'vorrel-recover --help' for more information.\n");
    fake.err.clear();
    EXPECT_EQ(Run({"--jobs=x", "a"}), kRecoverUsage);
    EXPECT_EQ(fake.err,
              "vorrel-recover: invalid number of jobs 'x' (1 to 1024)\n"
              "Try 'vorrel-recover --help' for more information.\n");
}

TEST_F(RecoverRunTest, NothingIsTriedWhenThePassphrasesOrTheReportCannotBeHad) {
    AddFile("a.txt.enc", test::EncryptedFile(5, false, "pw", test::Pattern(100)));
    EXPECT_EQ(Run({"--passphrase-file=missing", "a.txt.enc"}), kRecoverFailedStart);
    EXPECT_EQ(fake.err, "vorrel-recover: cannot open 'missing': No such file or directory\n");
    fake.files["empty"] = test::FakePlatform::File::Holding({});
    fake.err.clear();
    EXPECT_EQ(Run({"--passphrase-file=empty", "a.txt.enc"}), kRecoverFailedStart);
    EXPECT_EQ(fake.err, "vorrel-recover: no passphrase in empty\n");
    tree.report_fails = true;
    fake.err.clear();
    EXPECT_EQ(Run({"--report=r", "a.txt.enc"}), kRecoverFailedStart);
    EXPECT_EQ(fake.err, "vorrel-recover: cannot create the report r\n");
    // A report that stops taking lines: the files are still recovered, but the run is not complete.
    tree.report_fails = false;
    tree.report_lines_fail = true;
    fake.passphrase_input = "pw\n";
    fake.err.clear();
    EXPECT_EQ(Run({"--report=r", "a.txt.enc"}), kRecoverIncomplete);
    EXPECT_EQ(fake.err, "vorrel-recover: writing the report failed\n");
    EXPECT_EQ(fake.files["a.txt"].bytes, test::Pattern(100));
    fake.files.erase("a.txt");
    tree.report_lines_fail = false;
    fake.passphrase_interrupted = true;
    fake.signal_number = 2;
    fake.signal_after_writes = 0;
    tree.report_fails = false;
    EXPECT_EQ(Run({"a.txt.enc"}), 130);
    EXPECT_EQ(fake.files.count("a.txt"), 0U);
    // A list whose open or read a signal broke (a FIFO with no writer yet): ended by the signal, not a failure.
    fake.files["fifo"] = test::FakePlatform::File::Holding({'p', 'w', '\n'});
    fake.files["fifo"].unreadable = true;
    fake.err.clear();
    EXPECT_EQ(Run({"--passphrase-file=fifo", "a.txt.enc"}), 130);
    EXPECT_EQ(fake.err, "");
}

TEST_F(RecoverRunTest, PassphraseFileLinesAreCandidatesInOrder) {
    // A line feed ends a line and a carriage return before it is dropped; other bytes are kept as they are;
    // an empty line is the empty passphrase, but there is none after the final line feed.
    fake.files["list"] = test::FakePlatform::File::Holding({'a', ' ', '\r', '\n', '\n', 'b', '\r', 0xE9, '\n', 0x1A});
    const std::unique_ptr<PassphraseList> list = ReadPassphraseFile(fake, "list");
    std::vector<std::string> got;
    for (const SecureBytes& c : list->Candidates()) got.emplace_back(c.begin(), c.end());
    EXPECT_EQ(got, (std::vector<std::string>{"a ", "", "b\r\xe9", "\x1a"}));

    // Batches hand them out in order, positions counted from the skip.
    std::unique_ptr<CandidateCursor> cursor = list->Begin(1);
    CandidateBatch batch;
    ASSERT_TRUE(cursor->Next(batch, 2));
    EXPECT_EQ(batch.first, 1U);
    EXPECT_EQ(batch.candidates.size(), 2U);
    ASSERT_TRUE(cursor->Next(batch, 2));
    EXPECT_EQ(batch.first, 3U);
    EXPECT_EQ(batch.candidates.size(), 1U);
    EXPECT_FALSE(cursor->Next(batch, 2));
    EXPECT_TRUE(batch.candidates.empty());
}

// A device or an endless pipe named as the list stops at a bound instead of filling memory; the run then
// fails before any file.
TEST_F(RecoverRunTest, PassphraseFileIsBounded) {
    const auto lines = [](std::size_t count, std::size_t length) {
        std::vector<uint8_t> bytes;
        for (std::size_t i = 0; i < count; ++i) {
            bytes.insert(bytes.end(), length, 'x');
            bytes.push_back('\n');
        }
        return bytes;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string error;  // empty: read whole, into this many candidates
        std::size_t candidates = 0;
    };
    std::vector<uint8_t> unended(std::size_t{1} << 20, 'y');  // the longest line, then no line feed
    const std::vector<Case> cases = {
        {"most lines", lines(65536, 3), "", 65536},
        {"longest line", unended, "", 1},
        {"a line too many", lines(65537, 0), "list: more than 65536 lines (a long list is for --wordlist)"},
        {"a byte too many",
         [&] {
             std::vector<uint8_t> b = unended;
             b.push_back('z');
             return b;
         }(),
         "list: line 1 has more than 1048576 bytes"},
        {"too much in all", lines(17, std::size_t{1} << 20),
         "list: more than 16777216 bytes (a long list is for --wordlist)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.files["list"] = test::FakePlatform::File::Holding(c.bytes);
        if (c.error.empty()) {
            EXPECT_EQ(ReadPassphraseFile(fake, "list")->Candidates().size(), c.candidates);
            continue;
        }
        fake.err.clear();
        EXPECT_EQ(Run({"--passphrase-file=list", "a.txt.enc"}), kRecoverFailedStart);
        EXPECT_EQ(fake.err, "vorrel-recover: " + c.error + "\n");
    }
}

TEST_F(RecoverRunTest, ASignalBetweenFilesEndsTheRunWithTheReportComplete) {
    AddFile("d/a.txt.enc", test::EncryptedFile(6, true, "pw", test::Pattern(100)));
    AddFile("d/b.txt.enc", test::EncryptedFile(6, true, "pw", test::Pattern(200)));
    tree.entries["d"] = {EntryKind::kDirectory, 0, "d"};
    fake.passphrase_input = "pw\n";
    fake.signal_after_writes = 1;  // once the first file's line is out
    fake.signal_number = 15;
    EXPECT_EQ(Run({"-r", "--report=r", "d"}), 143);
    ASSERT_EQ(tree.report.size(), 1U);
    EXPECT_EQ(tree.report[0], R"({"path":"d/a.txt.enc","status":"recovered","option":"/twofish","cbc":true,)"
                              R"("output":"d/a.txt","bytes":100,"message":""})");
    EXPECT_EQ(fake.files["d/a.txt"].bytes, test::Pattern(100));
    EXPECT_EQ(fake.files.count("d/b.txt"), 0U);
    EXPECT_EQ(fake.temp_files_alive, 0);
}

TEST_F(RecoverRunTest, AFolderNeedsRecursiveAndOddEntriesFail) {
    tree.entries["d"] = {EntryKind::kDirectory, 0, "d"};
    tree.entries["fifo.enc"] = {EntryKind::kOther, 0, ""};
    AddFile("plain.txt", {1, 2, 3});
    fake.passphrase_input = "pw\n";
    EXPECT_EQ(Run({"d", "fifo.enc", "plain.txt", "gone.enc"}), kRecoverIncomplete);
    EXPECT_EQ(fake.out,
              "failed d: is a folder (use --recursive)\n"
              "failed fifo.enc: not a regular file\n"
              "failed plain.txt: the name does not end in .enc\n"
              "failed gone.enc: No such file or folder\n"
              "recovered 0, skipped 0, ambiguous 0, no-match 0, failed 4\n"
              "  failed: d: is a folder (use --recursive)\n"
              "  failed: fifo.enc: not a regular file\n"
              "  failed: plain.txt: the name does not end in .enc\n"
              "  failed: gone.enc: No such file or folder\n");
}

// The same name below two PATHs under -o, or one file named twice: one output, so the later input fails
// rather than being reported as skipped over an output this run wrote.
TEST_F(RecoverRunTest, TwoInputsWithOneOutputRecoverTheFirstOnly) {
    AddFile("a/x.txt.enc", test::EncryptedFile(5, false, "pw", test::Pattern(100)));
    AddFile("b/x.txt.enc", test::EncryptedFile(5, false, "pw", test::Pattern(200)));
    tree.entries["a"] = {EntryKind::kDirectory, 0, "a"};
    tree.entries["b"] = {EntryKind::kDirectory, 0, "b"};
    fake.passphrase_input = "pw\n";
    EXPECT_EQ(Run({"-r", "-j1", "-o", "out", "a", "b", "a/x.txt.enc"}), kRecoverIncomplete);
    EXPECT_EQ(fake.out,
              "recovered a/x.txt.enc -> out/x.txt (/blowfish)\n"
              "failed b/x.txt.enc: its output out/x.txt is that of a/x.txt.enc\n"
              "failed a/x.txt.enc: its output out/x.txt is that of a/x.txt.enc\n"
              "recovered 1, skipped 0, ambiguous 0, no-match 0, failed 2\n"
              "  failed: b/x.txt.enc: its output out/x.txt is that of a/x.txt.enc\n"
              "  failed: a/x.txt.enc: its output out/x.txt is that of a/x.txt.enc\n");
    EXPECT_EQ(fake.files["out/x.txt"].bytes, test::Pattern(100));
}

TEST_F(RecoverRunTest, ForceReplacesAnExistingOutputAndDryRunTouchesNothing) {
    AddFile("a.txt.enc", test::EncryptedFile(13, true, "pw", test::Pattern(5000)));
    fake.files["a.txt"] = test::FakePlatform::File::Holding({'o', 'l', 'd'});
    fake.passphrase_input = "pw\npw\npw\n";
    EXPECT_EQ(Run({"-n", "--force", "a.txt.enc"}), kRecoverOk);
    EXPECT_EQ(fake.out,
              "would recover a.txt.enc -> a.txt (/mars /cbc)\n"
              "would recover 1, skipped 0, ambiguous 0, no-match 0, failed 0\n");
    EXPECT_EQ(fake.files["a.txt"].bytes, std::vector<uint8_t>({'o', 'l', 'd'}));
    fake.out.clear();
    EXPECT_EQ(Run({"a.txt.enc"}), kRecoverOk);
    EXPECT_EQ(fake.out,
              "skipped a.txt.enc: the output exists\n"
              "recovered 0, skipped 1, ambiguous 0, no-match 0, failed 0\n");
    fake.out.clear();
    EXPECT_EQ(Run({"--force", "a.txt.enc"}), kRecoverOk);
    EXPECT_EQ(fake.out,
              "recovered a.txt.enc -> a.txt (/mars /cbc)\n"
              "recovered 1, skipped 0, ambiguous 0, no-match 0, failed 0\n");
    EXPECT_EQ(fake.files["a.txt"].bytes, test::Pattern(5000));
}

TEST_F(RecoverRunTest, OnATerminalOneProgressLineIsRedrawnAndOnlyTroubleGetsALine) {
    AddFile("a.txt.enc", test::EncryptedFile(9, false, "pw", test::Pattern(3000)));
    AddFile("b.txt.enc", test::Pattern(100));
    tree.terminal = true;
    fake.passphrase_input = "pw\n";
    EXPECT_EQ(Run({"-j1", "a.txt.enc", "b.txt.enc"}), kRecoverIncomplete);
    // The first file's progress line, then the second's trouble above the redrawn line, which the end clears.
    const std::string first = "\r\x1b[Kfiles 1/2, 0.0 MB, ";
    const std::string trouble = "\r\x1b[Kno-match b.txt.enc: no passphrase opens it\n\r\x1b[Kfiles 2/2, 0.0 MB, ";
    const std::string end = " s left\r\x1b[Krecovered 1, skipped 0, ambiguous 0, no-match 1, failed 0\n";
    ASSERT_TRUE(fake.out.starts_with(first)) << fake.out;
    EXPECT_NE(fake.out.find(trouble), std::string::npos) << fake.out;
    EXPECT_TRUE(fake.out.ends_with(end)) << fake.out;
    EXPECT_EQ(fake.out.find("recovered a.txt.enc"), std::string::npos);
    EXPECT_EQ(fake.files["a.txt"].bytes, test::Pattern(3000));
}

}  // namespace
}  // namespace vorrel::recover
