// vorrel-recover's parts: the command line, the report's text, the shard hash, the RC4 rule, the passphrase
// file and the run's exit codes, over the fake platform and a fake file tree.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "command/recover/PassphraseList.h"
#include "command/recover/RecoverEstimate.h"
#include "command/recover/RecoverOptions.h"
#include "command/recover/RecoverReport.h"
#include "command/recover/RecoverRun.h"
#include "command/recover/SearchRun.h"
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
        {"\xe0\x82\x80", R"("\udce0\udc82\udc80")"},            // overlong U+0080 in three bytes
        {"\xf0\x80\xa0\x80", R"("\udcf0\udc80\udca0\udc80")"},  // overlong U+0800 in four bytes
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

TEST(RecoverReportTest, DisplayTextEscapesEveryControlAndByteOutsideUtf8) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain name.enc", "plain name.enc"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\x91", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\x91"},
        {"a\x1b[2Jb", "a\\x1b[2Jb"},
        {"line\nbreak\r\t\x01", "line\\x0abreak\\x0d\\x09\\x01"},
        {"del\x7f", "del\\x7f"},
        {"back\\slash", "back\\\\slash"},
        {"c1\xc2\x9b\xc2\x85", "c1\\xc2\\x9b\\xc2\\x85"},                            // CSI and NEL
        {"\xc2\xa0nbsp", "\xc2\xa0nbsp"},                                            // past C1: printable
        {"rlo\xe2\x80\xae ls\xe2\x80\xa8", "rlo\\xe2\\x80\\xae ls\\xe2\\x80\\xa8"},  // override, separator
        {"iso\xe2\x81\xa6", "iso\\xe2\\x81\\xa6"},
        {"caf\xe9", "caf\\xe9"},                                                    // Latin-1
        {"\x9b", "\\x9b"},                                                          // CSI on an 8-bit terminal
        {"\xe0\x82\x80 \xf0\x80\xa0\x80", "\\xe0\\x82\\x80 \\xf0\\x80\\xa0\\x80"},  // overlong
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},                                        // a surrogate
    };
    for (const auto& [bytes, shown] : cases) EXPECT_EQ(DisplayText(bytes), shown) << shown;
    // A shown passphrase: DEL and every byte outside printable ASCII as escapes, a backslash doubled.
    EXPECT_EQ(EscapedPassphrase(std::vector<uint8_t>{'a', 0x7f, '\\', 0x1b, 0xc3, 0xa9}), "a\\x7f\\\\\\x1b\\xc3\\xa9");
}

TEST(RecoverReportTest, AmbiguousCommandsStayPasteableUnlessANameNeedsEscapes) {
    FileResult result;
    result.status = FileStatus::kAmbiguous;
    result.path = "back\\slash.enc";
    result.message = "RC4 opens it in both modes";
    result.commands = {"vorrel 'back\\slash.enc' /rc4"};
    EXPECT_EQ(ConsoleLines(result, false),
              "ambiguous back\\\\slash.enc: RC4 opens it in both modes; one of these decrypts it:\n"
              "  vorrel 'back\\slash.enc' /rc4\n");
    result.path = "esc\x1b.enc";
    result.commands = {"vorrel 'esc\x1b.enc' /rc4"};
    EXPECT_EQ(ConsoleLines(result, false),
              "ambiguous esc\\x1b.enc: RC4 opens it in both modes; one of these decrypts it:\n"
              "  vorrel 'esc\\x1b.enc' /rc4\n");
}

TEST(RecoverReportTest, ReportLinesReadBack) {
    FileResult result;
    result.path = "d/c\x7f\xc2\x9b\x9b caf\xc3\xa9 \"q\" back\\slash\n.enc";
    result.status = FileStatus::kRecovered;
    result.option = "/rc4";
    result.cbc = true;
    result.output = "d/out";
    result.bytes = 18446744073709551615ULL;
    result.message = "RC4 mode chosen from the content; passphrase 2";
    const std::optional<FileResult> back = ParseReportLine(ReportLine(result));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->path, result.path);
    EXPECT_EQ(back->status, result.status);
    EXPECT_EQ(back->option, result.option);
    EXPECT_TRUE(back->cbc);
    EXPECT_EQ(back->output, result.output);
    EXPECT_EQ(back->bytes, result.bytes);
    EXPECT_EQ(back->message, result.message);
    for (const char* other :
         {"", "my notes",
          R"({"path":"a","status":"gone","option":null,"cbc":null,)"
          R"("output":null,"bytes":0,"message":""})",
          R"({"path":"a","status":"failed","option":null,"cbc":null,"output":null,"bytes":0,)"
          R"("message":""} )",
          "{\"path\":\"\\u00e9\",\"status\":\"failed\",\"option\":null,\"cbc\":null,\"output\":null,"
          R"("bytes":0,"message":""})"})
        EXPECT_FALSE(ParseReportLine(other).has_value()) << other;

    // What an earlier line carries into a skipped file's: not a dry run's, not another output's.
    FileResult skipped;
    skipped.status = FileStatus::kSkipped;
    skipped.output = "d/out";
    skipped.message = "the output exists";
    FileResult dry = result;
    dry.message = "dry run: nothing written; passphrase 2";
    CarryEarlier(dry, skipped);
    EXPECT_TRUE(skipped.option.empty());
    FileResult elsewhere = result;
    elsewhere.output = "other/out";
    CarryEarlier(elsewhere, skipped);
    EXPECT_TRUE(skipped.option.empty());
    CarryEarlier(result, skipped);
    EXPECT_EQ(skipped.option, "/rc4");
    EXPECT_TRUE(skipped.cbc);
    EXPECT_EQ(skipped.bytes, result.bytes);
    EXPECT_EQ(skipped.message, "the output exists; RC4 mode chosen from the content; passphrase 2");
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

// Folders and files by path, for the walk, with the files themselves on the fake platform; the report
// lines kept.
class FakeTree final : public FileTree {
public:
    explicit FakeTree(test::FakePlatform& platform) : platform_(platform) {}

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
    bool ReadFolder(const Place& place, FolderContents& contents, std::string&) override {
        const std::string folder = PlacePath(place, "");
        contents = {};
        contents.identity = Inspect(folder, true).identity;
        for (const auto& [path, info] : entries) {
            if (path.starts_with(folder + "/") && path.find('/', folder.size() + 1) == std::string::npos)
                contents.entries.emplace_back(path.substr(folder.size() + 1), info);
        }
        return true;
    }
    std::unique_ptr<Stream> OpenInput(const Place& place, const std::string& name, bool, const FileId&,
                                      const std::string&) override {
        return platform_.OpenInput(PlacePath(place, name));
    }
    bool MakeFolders(const Place&, std::string&) override { return true; }
    bool OutputExists(const Place& place, const std::string& name) override {
        return platform_.FileExists(PlacePath(place, name));
    }
    std::unique_ptr<OutputFile> CreateOutput(const Place& place, const std::string& name, const std::string&,
                                             bool replace, bool, uint32_t) override {
        const std::string path = PlacePath(place, name);
        return replace ? platform_.CreateOutput(path) : platform_.CreateNewOutput(path);
    }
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
    bool terminal = false;
    unsigned Cores() override { return 1; }

private:
    test::FakePlatform& platform_;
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
    FakeTree tree{fake};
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
    // A search with --force tries the file whose output exists, and replaces it.
    AddFile("d.txt.enc", test::EncryptedFile(13, false, "7", test::Pattern(300)));
    fake.files["d.txt"] = test::FakePlatform::File::Holding({'o', 'l', 'd'});
    fake.out.clear();
    EXPECT_EQ(Run({"--mask=?d", "--force", "d.txt.enc"}), kRecoverOk) << fake.out;
    EXPECT_NE(fake.out.find("recovered d.txt.enc -> d.txt (/mars)"), std::string::npos) << fake.out;
    EXPECT_EQ(fake.files["d.txt"].bytes, test::Pattern(300));
}

TEST_F(RecoverRunTest, APassphraseListedTwiceOpensTheFileOnce) {
    AddFile("a.txt.enc", test::EncryptedFile(13, true, "pw", test::Pattern(500)));
    fake.files["list"] = test::FakePlatform::File::Holding({'x', '\n', 'p', 'w', '\n', 'y', '\n', 'p', 'w', '\n'});
    EXPECT_EQ(Run({"--passphrase-file=list", "a.txt.enc"}), kRecoverOk) << fake.out;
    EXPECT_NE(fake.out.find("recovered a.txt.enc -> a.txt (/mars /cbc"), std::string::npos) << fake.out;
    EXPECT_EQ(fake.files["a.txt"].bytes, test::Pattern(500));
}

TEST_F(RecoverRunTest, OnATerminalOneProgressLineIsRedrawnAndOnlyTroubleGetsALine) {
    AddFile("a.txt.enc", test::EncryptedFile(9, false, "pw", test::Pattern(3000)));
    AddFile("b.txt.enc", test::Pattern(100));
    tree.terminal = true;
    fake.passphrase_input = "pw\n";
    EXPECT_EQ(Run({"-j1", "a.txt.enc", "b.txt.enc"}), kRecoverIncomplete);
    // The first file's progress line, then the second's trouble above the redrawn line, which the end clears.
    const std::string first = "\r\x1b[Kfiles 1/2, 0.0 MB of 0.0 MB, ";
    const std::string trouble =
        "\r\x1b[Kno-match b.txt.enc: no passphrase opens it\n\r\x1b[Kfiles 2/2, 0.0 MB of 0.0 MB, ";
    const std::string end = " left\r\x1b[Krecovered 1, skipped 0, ambiguous 0, no-match 1, failed 0\n";
    ASSERT_TRUE(fake.out.starts_with(first)) << fake.out;
    EXPECT_NE(fake.out.find(trouble), std::string::npos) << fake.out;
    EXPECT_TRUE(fake.out.ends_with(end)) << fake.out;
    EXPECT_EQ(fake.out.find("recovered a.txt.enc"), std::string::npos);
    EXPECT_EQ(fake.files["a.txt"].bytes, test::Pattern(3000));
}

// A 40-column terminal without escape codes: each redraw fits in 39 columns and blanks what the longer
// line before it left, so no stale characters remain.
TEST_F(RecoverRunTest, OnANarrowDumbTerminalEveryRedrawFitsAndClearsTheLineBefore) {
    for (const char* name : {"a.txt.enc", "a-file-whose-name-is-longer-than-the-terminal-is-wide.txt.enc"})
        AddFile(name, test::Pattern(100));
    AddFile("c.txt.enc", test::EncryptedFile(9, false, "pw", test::Pattern(3000)));
    tree.terminal = true;
    fake.output_terminal = {true, 40, false};
    fake.passphrase_input = "pw\n";
    EXPECT_EQ(Run({"-j1", "a.txt.enc", "a-file-whose-name-is-longer-than-the-terminal-is-wide.txt.enc", "c.txt.enc"}),
              kRecoverIncomplete);
    EXPECT_EQ(fake.out.find('\x1b'), std::string::npos) << fake.out;
    // What the terminal shows at the end: replay the carriage returns and line breaks over one screen line.
    std::vector<std::string> screen(1);
    std::size_t column = 0;
    for (const char c : fake.out) {
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            screen.emplace_back();
            column = 0;
        } else {
            std::string& row = screen.back();
            if (column < row.size()) {
                row[column] = c;
            } else {
                row += c;
            }
            ++column;
        }
    }
    // The trouble lines are whole lines; the progress lines (redrawn) stay within 39 columns.
    for (std::size_t at = 0; (at = fake.out.find("files ", at)) != std::string::npos; ++at) {
        const std::size_t end = fake.out.find_first_of("\r\n", at);
        EXPECT_LE(end - at, 39U) << fake.out.substr(at, end - at);
    }
    // No trouble line carries a tail of the progress line drawn before it.
    for (const std::string& row : screen) {
        if (row.starts_with("no-match ")) {
            EXPECT_TRUE(row.ends_with("no passphrase opens it")) << row;
        }
    }
    EXPECT_EQ(screen[screen.size() - 2], "recovered 1, skipped 0, ambiguous 0, no-match 2, failed 0");
}

// Many small files, whose cost is the passphrase trials, then two large ones, whose cost is their bytes:
// the time left for the large ones comes from the cost per byte, not from the small files' byte rate.
TEST(RecoverEstimateTest, CostsPerFileAndPerByteApart) {
    constexpr double kPerFile = 0.010;  // seconds of trials per file
    constexpr double kBytesPerSecond = 200e6;
    const uint64_t large = 100'000'000;
    uint64_t small_bytes = 0;
    std::vector<uint64_t> sizes;
    sizes.reserve(1000);
    for (int i = 0; i < 1000; ++i) sizes.push_back(1000 + static_cast<uint64_t>(i % 50) * 100);
    for (const uint64_t size : sizes) small_bytes += size;
    RecoverEstimate estimate(1002, small_bytes + 2 * large);
    EXPECT_FALSE(estimate.SecondsLeft(4).has_value());
    for (const uint64_t size : sizes) estimate.Add(size, kPerFile + static_cast<double>(size) / kBytesPerSecond, 1);
    // Left: two files' trials and 200 MB at 200 MB/s, shared by 4 threads: (0.02 + 1.0) / 4.
    ASSERT_TRUE(estimate.SecondsLeft(4).has_value());
    EXPECT_NEAR(*estimate.SecondsLeft(4), 0.255, 0.255 * 0.02);
    // One large file done on 4 threads: its measured time agrees with the line.
    estimate.Add(large, (kPerFile + static_cast<double>(large) / kBytesPerSecond) / 4, 4);
    EXPECT_NEAR(*estimate.SecondsLeft(4), 0.1275, 0.1275 * 0.02);
}

TEST(RecoverEstimateTest, FilesOfOneSizeAreTimedPerFile) {
    RecoverEstimate estimate(10, uint64_t{10} * 4096);
    for (int i = 0; i < 4; ++i) estimate.Add(4096, 0.5, 1);
    EXPECT_NEAR(*estimate.SecondsLeft(2), 6 * 0.5 / 2, 1e-9);
}

}  // namespace
}  // namespace vorrel::recover
