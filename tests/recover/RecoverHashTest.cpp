// Hash lines: the line format, --extract over every option and mode, --hash-file against the file search,
// and the outfile. The samples' passphrase and verifiers are those of tests/data/samples (MANIFEST.txt).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "format/HashLine.h"
#include "support/Fixtures.h"
#include "support/Process.h"

namespace vorrel {
namespace {

namespace fs = std::filesystem;
using test::ProcessResult;

// Every byte a hash line may hold: nothing a shell, a spreadsheet cell or "line:passphrase" gives meaning to,
// other than the '$' between the fields.
const std::regex kLineShape("\\$vorrel\\$1\\$[0-9a-f]{32}\\$[A-Za-z0-9%._~/-]*");

std::array<uint8_t, kVerifierSize> Counting() {
    std::array<uint8_t, kVerifierSize> v{};
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(i * 17);
    return v;
}

TEST(HashLineTest, FormatIsTheDocumentedOne) {
    EXPECT_EQ(FormatHashLine(Counting(), "a b:c/d-e_f.g~h%"),
              "$vorrel$1$00112233445566778899aabbccddeeff$a%20b%3Ac/d-e_f.g~h%25");
    EXPECT_EQ(FormatHashLine({}, ""), "$vorrel$1$00000000000000000000000000000000$");
}

TEST(HashLineTest, HostileNamesComeBackAndCannotBreakTheLine) {
    const std::vector<std::string> names = {
        "plain.enc",
        "new\nline.enc",
        "cr\rlf\r\n.enc",
        "quotes \"'`.enc",
        "$(touch pwned).enc",
        "a:b:c.enc",
        "=SUM(A1).enc",
        "+1.enc",
        "-rf.enc",
        "@cmd.enc",
        "tab\tcomma,semi;.enc",
        "not utf-8 \xff\xfe\xc3.enc",
        std::string("nul\0byte.enc", 12),
        "%41 stays %41",
        "",
        std::string(4096, '\x80'),
    };
    for (const std::string& name : names) {
        const std::string text = FormatHashLine(Counting(), name);
        EXPECT_TRUE(std::regex_match(text, kLineShape)) << text;
        std::optional<HashLine> line;
        ASSERT_EQ(ParseHashLine(text, line), "") << text;
        ASSERT_TRUE(line.has_value());
        EXPECT_EQ(line->name, name);
        EXPECT_EQ(line->verifier, Counting());
        EXPECT_EQ(line->text, text);
        EXPECT_LE(text.size(), kMaxHashLineBytes);
    }
}

TEST(HashLineTest, ReadingTakesWhatCopyingAddsAndNothingElse) {
    const std::string good = "$vorrel$1$00112233445566778899aabbccddeeff$x.enc";
    struct Case {
        std::string raw;
        bool line;           // holds a hash line
        const char* reason;  // part of the error; empty: none
    };
    const std::vector<Case> cases = {
        {good, true, ""},
        {"  \t" + good + " \r", true, ""},
        {"$vorrel$1$00112233445566778899AABBCCDDEEFF$x%2eenc", true, ""},
        {"", false, ""},
        {" \r", false, ""},
        {"# a comment", false, ""},
        {"vorrel$1$00112233445566778899aabbccddeeff$x", false, "not a hash line"},
        {"$vorrel$2$00112233445566778899aabbccddeeff$x", false, "version '2'"},
        {"$vorrel$$00112233445566778899aabbccddeeff$x", false, "version ''"},
        {"$vorrel$1$00112233445566778899aabbccddeef$x", false, "32 hex digits"},
        {"$vorrel$1$00112233445566778899aabbccddeefg$x", false, "32 hex digits"},
        {"$vorrel$1$00112233445566778899aabbccddeeff", false, "followed by $"},
        {"$vorrel$1$00112233445566778899aabbccddeeff0$x", false, "followed by $"},
        {"$vorrel$1$00112233445566778899aabbccddeeff$a b", false, "a space in the name"},
        {"$vorrel$1$00112233445566778899aabbccddeeff$a:b", false, "':' in the name"},
        {"$vorrel$1$00112233445566778899aabbccddeeff$a$b", false, "'$' in the name"},
        {"$vorrel$1$00112233445566778899aabbccddeeff$\xc3\xa9", false, "byte 0xc3 in the name"},
        {"$vorrel$1$00112233445566778899aabbccddeeff$a%4", false, "two hex digits"},
        {"$vorrel$1$00112233445566778899aabbccddeeff$a%zz", false, "two hex digits"},
    };
    for (const Case& c : cases) {
        std::optional<HashLine> line;
        const std::string reason = ParseHashLine(c.raw, line);
        EXPECT_EQ(line.has_value(), c.line) << c.raw;
        if (*c.reason == '\0') {
            EXPECT_EQ(reason, "") << c.raw;
        } else {
            EXPECT_NE(reason.find(c.reason), std::string::npos) << c.raw << ": " << reason;
        }
        if (line) {
            EXPECT_EQ(line->verifier, Counting());
            EXPECT_EQ(line->text.front(), '$');
            EXPECT_NE(line->text.back(), '\r');
        }
    }
}

class RecoverHashTest : public testing::Test {
protected:
    void SetUp() override {
        // Every option and mode, and a file whose name holds what could break a line or a shell.
        fs::create_directories(dir_ / "tree/sub");
        for (const test::SampleEntry& entry : test::SampleManifest()) {
            const std::string to = (entry.file.find("cbc") != std::string::npos ? "tree/sub/" : "tree/") + entry.file;
            fs::copy_file(std::string(VORREL_SAMPLE_DIR) + "/" + entry.file, dir_ / to);
            samples_.emplace(to, test::ReadFileBytes(dir_ / to));
        }
        samples_.emplace(kHostile, test::SampleBytes("des-cbc-text-40000.txt.enc"));
        test::WriteFileBytes(dir_ / kHostile, samples_.at(kHostile));
        test::WriteFileBytes(dir_ / "tree/short.enc", {1, 2, 3});
        test::WriteFileBytes(dir_ / "tree/not-of-the-format.txt", std::vector<uint8_t>(100, 7));
        WriteText("words.txt", "decoy\nanother decoy\n" + test::SamplePassphrase() + "\nlast decoy\n");
    }
    void WriteText(const std::string& name, const std::string& text) {
        test::WriteFileBytes(dir_ / name, std::vector<uint8_t>(text.begin(), text.end()));
    }
    std::string ReadText(const std::string& name) const {
        const std::vector<uint8_t> bytes = test::ReadFileBytes(dir_ / name);
        return {bytes.begin(), bytes.end()};
    }
    ProcessResult Recover(std::vector<std::string> args) {
        args.insert(args.begin(), VORREL_RECOVER_BINARY);
        test::ProcessOptions options;
        options.cwd = dir_.Path();
        return test::RunProcess(args, "", options);
    }
    // The "NAME: passphrase found (candidate N): PASSPHRASE" lines, by name.
    static std::map<std::string, std::string> Finds(const std::string& out) {
        std::map<std::string, std::string> finds;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            const std::size_t at = line.find(": passphrase found ");
            if (at != std::string::npos) finds.emplace(line.substr(0, at), line.substr(at + 2));
        }
        return finds;
    }

    const std::string kHostile = "tree/sub/we\"ird $(touch pwned) `id`\n:x \xff.enc";
    test::TempDir dir_;
    std::map<std::string, std::vector<uint8_t>> samples_;  // each file of the format, by path
};

TEST_F(RecoverHashTest, ExtractGivesEveryFileItsVerifierAndNameInOneLine) {
    const ProcessResult r = Recover({"--extract", "-r", "tree"});
    EXPECT_EQ(r.exit_code, 1) << r.err;  // tree/short.enc has no verifier
    EXPECT_NE(r.err.find("tree/short.enc: shorter than a verifier"), std::string::npos) << r.err;
    std::istringstream lines(r.out);
    std::set<std::string> seen;
    for (std::string text; std::getline(lines, text);) {
        EXPECT_TRUE(std::regex_match(text, kLineShape)) << text;
        std::optional<HashLine> line;
        ASSERT_EQ(ParseHashLine(text, line), "") << text;
        ASSERT_TRUE(line.has_value());
        ASSERT_TRUE(samples_.contains(line->name)) << line->name;
        const std::vector<uint8_t>& file = samples_.at(line->name);
        EXPECT_TRUE(std::equal(line->verifier.begin(), line->verifier.end(), file.begin())) << line->name;
        seen.insert(line->name);
    }
    EXPECT_EQ(seen.size(), samples_.size());  // 64 samples and the hostile name, each once
    EXPECT_EQ(samples_.size(), 65U);

    // The lines pasted into a shell script, single-quoted as any argument is: they come back as they were and
    // run nothing.
    std::string script;
    std::istringstream again(r.out);
    for (std::string text; std::getline(again, text);) script += "printf '%s\\n' '" + text + "'\n";
    WriteText("paste.sh", script);
    test::ProcessOptions in_dir;
    in_dir.cwd = dir_.Path();
    const ProcessResult shell = test::RunProcess({"/bin/sh", dir_ / "paste.sh"}, "", in_dir);
    EXPECT_EQ(shell.exit_code, 0) << shell.err;
    EXPECT_EQ(shell.out, r.out);
    EXPECT_FALSE(fs::exists(dir_ / "pwned"));

    // Lines that cannot be written fail the run: the lines are its product.
    const ProcessResult full = test::RunProcess(
        {"/bin/sh", "-c",
         std::string("exec '") + VORREL_RECOVER_BINARY + "' --extract tree/des-cfb-text-40000.txt.enc >/dev/full"},
        "", in_dir);
    EXPECT_EQ(full.exit_code, 1);
    EXPECT_NE(full.err.find("writing the hash lines failed"), std::string::npos) << full.err;
}

TEST_F(RecoverHashTest, HashFileFindsWhatTheFileSearchFindsAndTheOutfileHoldsIt) {
    const ProcessResult files = Recover({"-n", "-r", "--wordlist", "words.txt", "--show-passphrase", "tree"});
    const std::map<std::string, std::string> file_finds = Finds(files.out);
    EXPECT_EQ(file_finds.size(), 64U) << files.out;  // the hostile file shares a verifier with a sample

    const ProcessResult extracted = Recover({"--extract", "-r", "tree"});
    ASSERT_EQ(extracted.exit_code, 1);
    WriteText("hashes.txt", "# the archive's hash lines\n\n" + extracted.out);
    const ProcessResult hashes = Recover(
        {"--hash-file", "hashes.txt", "--wordlist", "words.txt", "--show-passphrase", "--outfile", "found.pot"});
    EXPECT_EQ(hashes.exit_code, 0) << hashes.out << hashes.err;
    EXPECT_NE(hashes.out.find("found 65 of 65 hash lines\n"), std::string::npos) << hashes.out;
    std::map<std::string, std::string> hash_finds;
    for (const auto& [line_text, found] : Finds(hashes.out)) {
        std::optional<HashLine> line;
        ASSERT_EQ(ParseHashLine(line_text, line), "") << line_text;
        hash_finds.emplace(line->name, found);
    }
    EXPECT_EQ(hash_finds, file_finds);
    // Candidate 3 of the wordlist, escaped as the passphrase display escapes it (the é as two \x bytes).
    const std::string shown = " Open sesame, caf\\xc3\\xa9 42 ";
    EXPECT_EQ(file_finds.begin()->second, "passphrase found (candidate 3): " + shown);

    // line:passphrase for every line, the file this user's alone.
    struct stat info {};
    ASSERT_EQ(stat((dir_ / "found.pot").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600U);
    std::istringstream lines(extracted.out);
    std::set<std::string> expected_lines, written_lines;
    for (std::string text; std::getline(lines, text);) {
        text += ':';
        text += shown;
        expected_lines.insert(text);
    }
    std::istringstream written(ReadText("found.pot"));
    for (std::string text; std::getline(written, text);) written_lines.insert(text);
    EXPECT_EQ(written_lines, expected_lines);
    // A second run appends.
    const std::size_t size = ReadText("found.pot").size();
    EXPECT_EQ(Recover({"--hash-file", "hashes.txt", "-w", "words.txt", "--outfile", "found.pot"}).exit_code, 0);
    EXPECT_EQ(ReadText("found.pot").size(), 2 * size);
}

TEST_F(RecoverHashTest, ASliceOfTheHashFileSearchFindsItInItsSliceOnly) {
    const ProcessResult extracted = Recover({"--extract", "tree/des-cfb-text-40000.txt.enc"});
    ASSERT_EQ(extracted.exit_code, 0) << extracted.err;
    WriteText("one.txt", extracted.out);
    int found = 0;
    for (int k = 1; k <= 4; ++k) {
        const ProcessResult r = Recover(
            {"--hash-file", "one.txt", "-w", "words.txt", "--slice", std::to_string(k) + "/4", "--option", "/des"});
        // Four candidates in four slices: the passphrase is the third.
        EXPECT_EQ(r.exit_code, k == 3 ? 0 : 1) << r.out << r.err;
        found += r.out.find("found 1 of 1 hash lines") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(found, 1);
}

TEST_F(RecoverHashTest, AMalformedLineEndsTheRunBeforeAnythingElseIsRead) {
    WriteText("bad.txt",
              "# header\n\n$vorrel$1$00112233445566778899aabbccddeeff$ok.enc\n"
              "$vorrel$1$00112233445566778899aabbccddeeff$broken line.enc\n");
    // The wordlist is not there and the outfile not made: neither is touched before the lines are read.
    const ProcessResult r = Recover({"--hash-file", "bad.txt", "-w", "missing.txt", "--outfile", "out.pot"});
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_NE(r.err.find("bad.txt: line 4: a space in the name"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("missing.txt"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "out.pot"));
    WriteText("empty.txt", "# nothing\n");
    EXPECT_EQ(Recover({"--hash-file", "empty.txt", "-m", "?d"}).exit_code, 3);
    EXPECT_EQ(Recover({"--hash-file", "nowhere.txt", "-m", "?d"}).exit_code, 3);
    EXPECT_EQ(Recover({"--hash-file", "/dev/zero", "-m", "?d"}).exit_code, 3);
}

TEST_F(RecoverHashTest, TheOutfileIsARegularFileOfThisUserAlone) {
    WriteText("h.txt", Recover({"--extract", "tree/des-cfb-text-40000.txt.enc"}).out);
    WriteText("open.pot", "");
    ASSERT_EQ(chmod((dir_ / "open.pot").c_str(), 0644), 0);
    fs::create_symlink("elsewhere.pot", dir_ / "link.pot");
    ASSERT_EQ(mkfifo((dir_ / "fifo.pot").c_str(), 0600), 0);
    fs::create_directory(dir_ / "folder.pot");
    struct Case {
        const char* outfile;
        const char* reason;
    };
    for (const Case& c : {Case{"open.pot", "open to other users"}, Case{"link.pot", "a symbolic link"},
                          Case{"fifo.pot", "not a regular file"}, Case{"/dev/null", "not a regular file"},
                          Case{"folder.pot", "cannot use the outfile"}, Case{"h.txt", "which the run reads"},
                          Case{"words.txt", "which the run reads"}}) {
        const ProcessResult r = Recover({"--hash-file", "h.txt", "-w", "words.txt", "--outfile", c.outfile});
        EXPECT_EQ(r.exit_code, 3) << c.outfile;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.outfile << ": " << r.err;
    }
    EXPECT_FALSE(fs::exists(dir_ / "elsewhere.pot"));
    EXPECT_EQ(ReadText("open.pot"), "");
}

TEST_F(RecoverHashTest, UnusableHashOptions) {
    const std::vector<std::vector<std::string>> cases = {
        {"--hash-file", "h.txt", "-m", "?d", "tree"},
        {"--hash-file", "h.txt"},
        {"--hash-file", "h.txt", "--passphrase-file", "words.txt"},
        {"--hash-file", "h.txt", "-m", "?d", "-o", "out"},
        {"--hash-file", "h.txt", "-m", "?d", "--report", "r.jsonl"},
        {"--outfile", "o.pot", "-m", "?d", "tree"},
        {"--extract", "-m", "?d", "tree"},
        {"--extract", "--report", "r.jsonl", "tree"},
        {"--extract"},
    };
    for (const std::vector<std::string>& args : cases) {
        const ProcessResult r = Recover(args);
        EXPECT_EQ(r.exit_code, 2) << args[0] << " " << args[1] << r.err;
        EXPECT_NE(r.err.find("Try 'vorrel-recover --help'"), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace vorrel
