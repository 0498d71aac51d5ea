// vorrel-encrypt and vorrel-selftest run as a user runs them: passphrase on standard input, files in a
// temporary folder, and every written file decrypted again by vorrel.
#include <gtest/gtest.h>

#include <filesystem>

#include "format/CipherOptions.h"
#include "framework/Registry.h"
#include "support/Fixtures.h"
#include "support/Kat.h"
#include "support/Process.h"
#include "support/Terminal.h"

namespace vorrel {
namespace {

using test::ProcessResult;
using test::TempDir;

// Ends in a colon with no newline. A run that stops at the prompt has exactly this text as its
// whole standard output, which is how BadInputRows tells a refusal after the prompt from one
// before it.
constexpr const char* kPrompt = "Please insert the encrypt password now:";
constexpr const char* kDecryptPrompt = "Please insert the decrypt password now:";

// Every option that selects a class, from the documented option table.
const std::vector<std::string> kOptions = {"/blowfish", "/cast128", "/cast256",  "/des",    "/3des",   "/gost",
                                           "/ice",      "/thinice", "/ice2",     "/mars",   "/misty1", "/rc2",
                                           "/rc4",      "/rc5",     "/rijndael", "/twofish"};

// The vector is taken by value, so putting the binary in front as the program name leaves the
// caller's list unchanged. RoundTripTest relies on that when it reuses its args for the decrypting
// run.
ProcessResult Run(const char* binary, std::vector<std::string> args, const std::string& input) {
    args.insert(args.begin(), binary);
    return test::RunProcess(args, input);
}
ProcessResult Encrypt(const std::vector<std::string>& args, const std::string& input) {
    return Run(VORREL_ENCRYPT_BINARY, args, input);
}
ProcessResult Decrypt(const std::vector<std::string>& args, const std::string& input) {
    return Run(VORREL_BINARY, args, input);
}

// An entry of kCipherOptions whose id creates no cipher is skipped, so the table may hold options
// that select nothing. Both lists are sorted before the comparison because only their contents
// matter, not their order. A newly working option fails here until kOptions has it, and with that
// entry it also gets its round trips.
TEST(EncryptCommandTest, TheTableCoversEveryOptionThatSelectsAClass) {
    test::RegistryFixture registry;
    std::vector<std::string> selectable;
    for (const CipherOption& entry : kCipherOptions) {
        if (CreateCipherById(entry.id)) selectable.emplace_back(entry.option);
    }
    std::vector<std::string> sorted_options = kOptions;
    std::sort(selectable.begin(), selectable.end());
    std::sort(sorted_options.begin(), sorted_options.end());
    EXPECT_EQ(selectable, sorted_options);
}

class RoundTripTest : public ::testing::TestWithParam<std::string> {};

// Sizes around 8- and 16-byte blocks, the 8192-byte piece and the 32768-byte slice.
TEST_P(RoundTripTest, EveryFileDecryptsWithVorrelInBothModes) {
    // The last size is 2 * 32768 + 17: two full slices, then a tail of one 16-byte block and one
    // byte more.
    const std::vector<std::size_t> sizes = {0, 1, 7, 8, 9, 15, 16, 17, 8191, 8192, 8193, 32767, 32768, 32769, 65553};
    // The outer spaces and the comma are part of the passphrase. If one program trimmed the line
    // and the other did not, the files would no longer open.
    const std::string passphrase = " pass, phrase ";
    for (bool cbc : {false, true}) {
        // Both modes use the same file names, and an existing .enc is refused with code 6, so the
        // second mode needs a folder of its own.
        TempDir dir;
        for (std::size_t size : sizes) {
            SCOPED_TRACE(::testing::Message() << GetParam() << (cbc ? " cbc " : " cfb ") << size);
            const std::string name = dir / (std::to_string(size) + ".bin");
            const std::vector<uint8_t> plain = test::Pattern(size);
            test::WriteFileBytes(name, plain);
            std::vector<std::string> args = {name, GetParam()};
            if (cbc) args.emplace_back("/cbc");

            const ProcessResult sealed = Encrypt(args, passphrase + "\n");
            ASSERT_EQ(sealed.exit_code, 0) << sealed.err;
            EXPECT_EQ(sealed.err, "");
            EXPECT_EQ(sealed.out.substr(0, std::string(kPrompt).size()), kPrompt);
            const std::vector<uint8_t> file = test::ReadFileBytes(name + ".enc");
            // The sealed file is 16 bytes longer than the input in both modes: 0 bytes give 16 and
            // 17 give 33. Nothing is padded up to a block, not even with /cbc.
            ASSERT_EQ(file.size(), size + 16);
            // Very short bodies can equal their plaintext by chance: an empty one always does, and
            // a single byte would about once in 256 runs. From 8 bytes on, a match is too unlikely
            // to disturb the test.
            if (size >= 8) {
                EXPECT_NE(std::vector<uint8_t>(file.begin() + 16, file.end()), plain);
            }

            // With the input gone, the plaintext read back below can come only from the decrypting
            // run. The option and /cbc stay in args, so the same cipher and mode are used both
            // ways.
            std::filesystem::remove(name);
            args[0] = name + ".enc";
            const ProcessResult opened = Decrypt(args, passphrase + "\n");
            EXPECT_EQ(opened.exit_code, 0) << opened.out << opened.err;
            EXPECT_EQ(opened.err, "");
            EXPECT_TRUE(test::ReadFileBytes(name) == plain) << "plaintext differs";
        }
    }
}

// Drops the leading slash, because googletest accepts only letters, digits and underscores in a
// parameter's name: "/3des" becomes "3des". The names must also stay distinct.
std::string OptionName(const ::testing::TestParamInfo<std::string>& option) {
    return std::string(option.param.begin() + 1, option.param.end());
}

// Makes 16 tests, one for each option, and each does 15 sizes in 2 modes, 480 round trips in all.
// A failing cipher is therefore reported under its own name.
INSTANTIATE_TEST_SUITE_P(Options, RoundTripTest, ::testing::ValuesIn(kOptions), OptionName);

TEST(EncryptCommandTest, EachRunDrawsAFreshVerifier) {
    TempDir dir;
    const std::vector<uint8_t> plain = test::Pattern(1000);
    test::WriteFileBytes(dir / "a.txt", plain);
    ASSERT_EQ(Encrypt({dir / "a.txt", "/blowfish"}, "p\n").exit_code, 0);
    // The first result has to move away, since the second run writes the same name and would
    // otherwise be refused with code 6.
    std::filesystem::rename(dir / "a.txt.enc", dir / "first.txt.enc");
    ASSERT_EQ(Encrypt({dir / "a.txt", "/blowfish"}, "p\n").exit_code, 0);
    const std::vector<uint8_t> first = test::ReadFileBytes(dir / "first.txt.enc");
    const std::vector<uint8_t> second = test::ReadFileBytes(dir / "a.txt.enc");
    // Input, option and passphrase are the same in both runs, so a difference in the leading 16
    // bytes must come from the run itself.
    EXPECT_NE(std::vector<uint8_t>(first.begin(), first.begin() + 16),
              std::vector<uint8_t>(second.begin(), second.begin() + 16));
    // Both files must still open with the one passphrase. When a.txt.enc is decrypted, a.txt is
    // already there, and the run is still expected to succeed.
    for (const char* name : {"first.txt.enc", "a.txt.enc"}) {
        EXPECT_EQ(Decrypt({dir / name, "/blowfish"}, "p\n").exit_code, 0);
    }
    // Only first.txt is compared: a.txt held the plaintext from the start and would prove nothing.
    EXPECT_TRUE(test::ReadFileBytes(dir / "first.txt") == plain);
}

TEST(EncryptCommandTest, BadInputRows) {
    // The rows also fix the order of the checks. Codes 2, 3 and 6 come with empty output, so they
    // are decided before the passphrase is asked for; code 8 and the folder in the output's place
    // come after the prompt.
    struct Case {
        const char* name;
        std::vector<std::string> args;  // "@" stands for the folder
        std::string typed;
        int code;
        std::string out;
        std::string err;
    };
    const std::string unknown = "ERROR: Unknown cipher. Please check it\n";
    const std::vector<Case> cases = {
        {"existing output",
         {"@/kept.txt", "/blowfish"},
         "p\n",
         6,
         "",
         "vorrel-encrypt: cannot create '@/kept.txt.enc': File exists\n"},
        {"empty passphrase from a pipe",
         {"@/in.txt", "/blowfish"},
         "\n",
         8,
         kPrompt,
         "ERROR: Empty passphrase refused: it can be confirmed only on a terminal\n"},
        {"no input on the pipe at all",
         {"@/in.txt", "/blowfish"},
         "",
         8,
         kPrompt,
         "ERROR: Empty passphrase refused: it can be confirmed only on a terminal\n"},
        {"missing input",
         {"@/none.txt", "/blowfish"},
         "p\n",
         2,
         "",
         "vorrel-encrypt: cannot open '@/none.txt': No such file or directory\n"},
        {"input is a folder", {"@", "/blowfish"}, "p\n", 2, "", "vorrel-encrypt: cannot open '@': Is a directory\n"},
        {"unknown option", {"@/in.txt", "/aes"}, "p\n", 3, "", unknown},
        {"capital option", {"@/in.txt", "/Blowfish"}, "p\n", 3, "", unknown},
        {"/idea", {"@/in.txt", "/idea"}, "p\n", 3, "", unknown},
        {"/rc6", {"@/in.txt", "/rc6"}, "p\n", 3, "", unknown},
        {"output name is a folder",
         {"@/sub", "/blowfish"},
         "p\n",
         1,
         kPrompt,
         "vorrel-encrypt: cannot create '@/sub.enc': Is a directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Three recognisable bytes for the output that must survive. They also serve as the input
        // "sub", whose output name is taken by a folder.
        const std::vector<uint8_t> old = {'o', 'l', 'd'};
        test::WriteFileBytes(dir / "in.txt", test::Pattern(100));
        test::WriteFileBytes(dir / "kept.txt", test::Pattern(100));
        test::WriteFileBytes(dir / "kept.txt.enc", old);
        test::WriteFileBytes(dir / "sub", old);
        std::filesystem::create_directory(dir / "sub.enc");
        // Replaces every "@" and searches again from the start after each one, so it ends only if
        // the folder's path contains no "@" itself. It serves both the arguments and the expected
        // error text.
        auto expand = [&](std::string s) {
            for (auto at = s.find('@'); at != std::string::npos; at = s.find('@')) s.replace(at, 1, dir.Path());
            return s;
        };
        std::vector<std::string> args;
        for (const std::string& a : c.args) args.push_back(expand(a));
        // Taken after the setup and just before the run. The listing is compared as a whole, and
        // the bytes of kept.txt.enc are checked separately below, because a list of names would
        // not show an overwritten file.
        const auto before = dir.List();
        const ProcessResult run = Encrypt(args, c.typed);
        EXPECT_EQ(run.exit_code, c.code);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, expand(c.err));
        EXPECT_EQ(dir.List(), before) << "nothing created or removed";
        EXPECT_TRUE(test::ReadFileBytes(dir / "kept.txt.enc") == old) << "existing output untouched";
    }
}

TEST(EncryptCommandTest, TooFewArgumentsPrintTheUsage) {
    const ProcessResult run = Encrypt({"only.txt"}, "");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.out.find("ERROR:the correct syntax is: vorrel-encrypt file.ext /crypter [/cbc]\n"),
              std::string::npos);
    EXPECT_EQ(run.out.find(kPrompt), std::string::npos);
}

// On a terminal: asked twice with echo off; a mismatch or an unconfirmed empty passphrase creates nothing.
TEST(EncryptCommandTest, TerminalDialogue) {
    struct Case {
        const char* name;
        // Line i answers prompt i of the list below, so a row can have three lines at most. Two
        // lines end at the repeated passphrase, and a third answers the question about an empty
        // one.
        std::vector<std::string> lines;  // typed after each prompt
        int code;
        std::string passphrase;  // what the written file opens with
    };
    const std::vector<Case> cases = {
        {"typed twice", {"typed secret", "typed secret"}, 0, "typed secret"},
        {"mistyped", {"typed secret", "typed secrex"}, 7, ""},
        {"empty, confirmed", {"", "", "yes"}, 0, ""},
        {"empty, declined", {"", "", "n"}, 8, ""},
    };
    const std::vector<std::string> prompts = {
        kPrompt, "Please repeat the encrypt password:", "The passphrase is empty. Type yes to encrypt without one:"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::vector<uint8_t> plain = test::Pattern(100);
        test::WriteFileBytes(dir / "t.txt", plain);
        // Needs a pseudo-terminal: from a pipe the passphrase is asked for once and an empty one
        // is refused outright.
        test::PseudoTerminalRun run({VORREL_ENCRYPT_BINARY, dir / "t.txt", "/twofish"});
        ASSERT_TRUE(run.Started());
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            // The order matters: first the prompt, then the echo check, then the typing. Text
            // typed while echo was still on would show up in Seen() and fail the check after the
            // run.
            ASSERT_TRUE(run.WaitFor(prompts[i])) << run.Seen();
            EXPECT_TRUE(run.EchoTurnsOff());
            run.Type(c.lines[i] + "\n");
        }
        EXPECT_EQ(run.Wait(), c.code) << run.Seen();
        // Echo has to be back on after refusals as well as after success, or the user's shell
        // would be left without it.
        EXPECT_TRUE(run.EchoOn());
        // "typed secre" is the part shared by "typed secret" and the mistyped "typed secrex", so
        // one search covers both.
        EXPECT_EQ(run.Seen().find("typed secre"), std::string::npos) << "the passphrase was echoed";
        if (c.code != 0) {
            EXPECT_EQ(dir.List(), std::vector<std::string>{"t.txt"});
            continue;
        }
        std::filesystem::remove(dir / "t.txt");
        // An empty passphrase is accepted here from a pipe: vorrel opens the file that
        // vorrel-encrypt wrote after the "yes".
        const ProcessResult opened = Decrypt({dir / "t.txt.enc", "/twofish"}, c.passphrase + "\n");
        // 116 is the size of t.txt.enc, 100 bytes of body after 16 in front. 10000 / 116 is 86.2,
        // cut to 86.
        EXPECT_EQ(opened.out, std::string(kDecryptPrompt) + "86\n");  // 100 * 100 / 116
        EXPECT_TRUE(test::ReadFileBytes(dir / "t.txt") == plain);
    }
}

// The output is compared whole, so spacing, order and the total all count. The 18 lines are the 16
// selectable ciphers, SHA1, and RC6, which is tested here although /rc6 is refused as an option. A
// new algorithm changes both its own line and the total.
TEST(SelfTestCommandTest, OneLinePerAlgorithmAllOk) {
    // Ids, names and sizes as the algorithm table documents them.
    const std::string want =
        "   5  Blowfish  key 448 bits   block 64 bits    ok\n"
        "   7  Cast128   key 128 bits   block 64 bits    ok\n"
        "  15  Cast256   key 256 bits   block 128 bits   ok\n"
        "  23  DES       key 64 bits    block 64 bits    ok\n"
        "  24  3DES      key 192 bits   block 64 bits    ok\n"
        "   8  Gost      key 256 bits   block 64 bits    ok\n"
        "  20  Ice       key 64 bits    block 64 bits    ok\n"
        "  21  Thin Ice  key 64 bits    block 64 bits    ok\n"
        "  22  Ice2      key 128 bits   block 64 bits    ok\n"
        "  13  Mars      key 1248 bits  block 128 bits   ok\n"
        "  11  Misty1    key 128 bits   block 64 bits    ok\n"
        "   1  RC2       key 1024 bits  block 64 bits    ok\n"
        "  19  RC4       key 2048 bits  stream cipher    ok\n"
        "   3  RC5       key 2048 bits  block 64 bits    ok\n"
        "   4  RC6       key 2048 bits  block 128 bits   ok\n"
        "   9  Rijndael  key 256 bits   block 128 bits   ok\n"
        "   6  Twofish   key 256 bits   block 128 bits   ok\n"
        "   2  SHA1                     digest 160 bits  ok\n"
        "all 18 self-tests passed\n";
    const ProcessResult run = test::RunProcess({VORREL_SELFTEST_BINARY}, "");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, want);
    EXPECT_EQ(run.err, "");
}

}  // namespace
}  // namespace vorrel
