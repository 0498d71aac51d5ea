// The built command run as a user runs it: passphrase on a pipe, files in a temporary folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "support/Fixtures.h"
#include "support/Kat.h"
#include "support/Process.h"

namespace vorrel {
namespace {

using test::ProcessResult;
using test::TempDir;

constexpr const char* kPrompt = "Please insert the decrypt password now:";

ProcessResult Vorrel(const std::vector<std::string>& args, const std::string& input,
                     const test::ProcessOptions& options = {}) {
    std::vector<std::string> argv = {VORREL_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::RunProcess(argv, input, options);
}

std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(CommandTest, EverySampleDecryptsByteForByte) {
    const std::string passphrase = test::SamplePassphrase();
    for (const test::SampleEntry& sample : test::SampleManifest()) {
        SCOPED_TRACE(sample.file);
        TempDir dir;
        const std::string sample_dir = VORREL_SAMPLE_DIR;
        std::filesystem::copy_file(sample_dir + "/" + sample.file, dir / sample.file);
        std::vector<std::string> args = {dir / sample.file, sample.option};
        if (sample.mode == "cbc") args.emplace_back("/cbc");
        const ProcessResult run = Vorrel(args, passphrase + "\n");
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.err, "");
        const std::vector<uint8_t> plain = test::ReadFileBytes(sample_dir + "/" + sample.plain);
        EXPECT_EQ(run.out, std::string(kPrompt) + (plain.size() == 40000 ? "81\n99\n" : "56\n"));
        const std::string output = (dir / sample.file).substr(0, (dir / sample.file).size() - 4);
        EXPECT_TRUE(test::ReadFileBytes(output) == plain) << "plaintext differs";
        EXPECT_EQ(dir.List().size(), 2U) << "input and output only";
    }
}

TEST(CommandTest, SizesModesAndProgressLines) {
    struct Case {
        std::size_t body;
        std::vector<std::string> lines;
    };
    std::vector<Case> cases = {
        {0, {"0"}}, {1, {"5"}}, {8, {"33"}}, {32768, {"99", "99"}}, {40000, {"81", "99"}},
    };
    // A few MB: one line per 32768-byte slice, floor(done * 100 / size).
    const std::size_t large = 3 * 1024 * 1024 + 123;
    Case big{large, {}};
    for (std::size_t done = 0;;) {
        const std::size_t step = std::min<std::size_t>(32768, large - done);
        done += step;
        big.lines.push_back(std::to_string(done * 100 / (large + 16)));
        if (step < 32768) break;
    }
    cases.push_back(big);
    for (const Case& c : cases) {
        for (bool cbc : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.body << (cbc ? " cbc" : " cfb"));
            TempDir dir;
            const std::vector<uint8_t> plain = test::Pattern(c.body);
            test::WriteFileBytes(dir / "data.bin.enc", test::EncryptedFile(5, cbc, "pass phrase", plain));
            std::vector<std::string> args = {dir / "data.bin.enc", "/blowfish"};
            if (cbc) args.emplace_back("/cbc");
            const ProcessResult run = Vorrel(args, "pass phrase\n");
            EXPECT_EQ(run.exit_code, 0);
            EXPECT_EQ(run.out, kPrompt + Lines(c.lines));
            EXPECT_TRUE(test::ReadFileBytes(dir / "data.bin") == plain);
        }
    }
}

TEST(CommandTest, FailureRows) {
    struct Case {
        const char* name;
        std::vector<std::string> args;  // "@" stands for the folder
        int code;
        std::string out;
        std::string err;
    };
    const std::string usage_start = "vorrel";
    const std::vector<Case> cases = {
        {"wrong passphrase", {"@/in.txt.enc", "/blowfish"}, 4, kPrompt, "ERROR: Incorrect passphrase\n"},
        {"wrong mode", {"@/in.txt.enc", "/blowfish", "/cbc"}, 4, kPrompt, "ERROR: Incorrect passphrase\n"},
        {"upper-case /CBC is CFB", {"@/in.txt.enc", "/blowfish", "/CBC"}, 0, std::string(kPrompt) + "90\n", ""},  // 150 * 100 / 166
        {"missing input", {"@/none.enc", "/blowfish"}, 2, "", "ERROR: Infile file doesn't exist\n"},
        {"input is a folder", {"@", "/blowfish"}, 2, "", "ERROR: Infile file doesn't exist\n"},
        {"capital option", {"@/in.txt.enc", "/Blowfish"}, 3, kPrompt, "ERROR: Unknown cipher. Please check it\n"},
        {"/cbc as cipher", {"@/in.txt.enc", "/cbc"}, 3, kPrompt, "ERROR: Unknown cipher. Please check it\n"},
        {"/rc6", {"@/in.txt.enc", "/rc6"}, 3, kPrompt, "ERROR: Unknown cipher. Please check it\n"},
        {"/idea", {"@/in.txt.enc", "/idea"}, 3, kPrompt, "ERROR: Unknown cipher. Please check it\n"},
        {"no .enc in the name", {"@/plain.txt", "/blowfish"}, 1,
         std::string(kPrompt) + "Exception EFCreateError: Cannot create file \n", ""},
        {"output is a folder", {"@/sub.enc", "/blowfish"}, 1,
         std::string(kPrompt) + "Exception EFCreateError: Cannot create file @/sub\n", ""},
        {"shorter than the verifier", {"@/short.enc", "/blowfish"}, 4, kPrompt, "ERROR: Incorrect passphrase\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::vector<uint8_t> sealed = test::EncryptedFile(5, false, "right", test::Pattern(150));
        test::WriteFileBytes(dir / "in.txt.enc", sealed);
        test::WriteFileBytes(dir / "plain.txt", sealed);
        test::WriteFileBytes(dir / "sub.enc", sealed);
        test::WriteFileBytes(dir / "short.enc", std::vector<uint8_t>(sealed.begin(), sealed.begin() + 15));
        std::filesystem::create_directory(dir / "sub");
        test::WriteFileBytes(dir / "in.txt", Bytes("keep me"));
        auto expand = [&](std::string s) {
            for (auto at = s.find('@'); at != std::string::npos; at = s.find('@')) s.replace(at, 1, dir.Path());
            return s;
        };
        std::vector<std::string> args;
        for (const std::string& a : c.args) args.push_back(expand(a));
        const std::string passphrase = std::string(c.name) == "wrong passphrase" ? "wrong\n" : "right\n";
        const auto before = dir.List();
        const ProcessResult run = Vorrel(args, passphrase);
        EXPECT_EQ(run.exit_code, c.code);
        EXPECT_EQ(run.out, expand(c.out));
        EXPECT_EQ(run.err, c.err);
        if (c.code != 0) {
            EXPECT_EQ(dir.List(), before) << "nothing created or removed";
            EXPECT_TRUE(test::ReadFileBytes(dir / "in.txt") == Bytes("keep me"));
        }
    }
}

TEST(CommandTest, TooFewArgumentsPrintTheUsage) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"x.enc"}}) {
        const ProcessResult run = Vorrel(args, "");
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 22);
        EXPECT_NE(run.out.find("ERROR:the correct syntax is: vorrel file.ext.enc /crypter [/cbc]\n"), std::string::npos);
        EXPECT_EQ(run.out.find(kPrompt), std::string::npos);
    }
}

TEST(CommandTest, FullDiskLeavesNoTemporaryFileAndTheOldOutputIntact) {
    TempDir dir;
    test::WriteFileBytes(dir / "big.bin.enc", test::EncryptedFile(5, false, "p", test::Pattern(300000)));
    test::WriteFileBytes(dir / "big.bin", Bytes("previous contents"));
    test::ProcessOptions options;
    options.file_size_limit = 100000;
    const ProcessResult run = Vorrel({dir / "big.bin.enc", "/blowfish"}, "p\n", options);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.out.find("Exception EStreamError: Stream write error\n"), std::string::npos) << run.out;
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"big.bin", "big.bin.enc"}));
    EXPECT_TRUE(test::ReadFileBytes(dir / "big.bin") == Bytes("previous contents"));
}

TEST(CommandTest, OutputModesAndSymbolicLinks) {
    TempDir dir;
    const std::vector<uint8_t> plain = test::Pattern(1000);
    test::WriteFileBytes(dir / "a.txt.enc", test::EncryptedFile(5, false, "p", plain));
    struct stat info {};

    test::ProcessOptions options;
    options.umask_value = 027;
    ASSERT_EQ(Vorrel({dir / "a.txt.enc", "/blowfish"}, "p\n", options).exit_code, 0);
    ASSERT_EQ(stat((dir / "a.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640U) << "a new file: 0666 less the umask";

    chmod((dir / "a.txt").c_str(), 0604);
    ASSERT_EQ(Vorrel({dir / "a.txt.enc", "/blowfish"}, "p\n").exit_code, 0);
    ASSERT_EQ(stat((dir / "a.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0604U) << "a replaced file keeps its mode";

    // The output name is a link: the link's target is replaced and the link stays.
    TempDir elsewhere;
    test::WriteFileBytes(elsewhere / "target.txt", Bytes("old"));
    std::filesystem::copy_file(dir / "a.txt.enc", dir / "link.txt.enc");
    std::filesystem::create_symlink(elsewhere / "target.txt", dir / "link.txt");
    ASSERT_EQ(Vorrel({dir / "link.txt.enc", "/blowfish"}, "p\n").exit_code, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.txt"));
    EXPECT_TRUE(test::ReadFileBytes(elsewhere / "target.txt") == plain);
    EXPECT_EQ(elsewhere.List(), (std::vector<std::string>{"target.txt"}));
}

}  // namespace
}  // namespace vorrel
