// The built command run as a user runs it: passphrase on a pipe, files in a temporary folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

#include <filesystem>
#include <optional>
#include <sstream>
#include <thread>

#include "support/Fixtures.h"
#include "support/Kat.h"
#include "support/Process.h"

namespace vorrel {
namespace {

using test::ProcessResult;
using test::TempDir;

// The prompt has no newline, so the first progress number follows it on the same line, as in
// "now:81".
constexpr const char* kPrompt = "Please insert the decrypt password now:";

// Runs the built binary to its end with the given arguments and feeds input to its standard input.
// The binary's own path is put in front as argv[0], so callers pass only what a user would type
// after the command name.
ProcessResult Vorrel(const std::vector<std::string>& args, const std::string& input,
                     const test::ProcessOptions& options = {}) {
    std::vector<std::string> argv = {VORREL_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::RunProcess(argv, input, options);
}

// Joins expected output lines, each closed by a newline, the last one included; an empty list
// gives an empty string.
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
        // The output is written beside the input under the name without .enc, so a private copy
        // keeps the sample folder unchanged.
        std::filesystem::copy_file(sample_dir + "/" + sample.file, dir / sample.file);
        std::vector<std::string> args = {dir / sample.file, sample.option};
        if (sample.mode == "cbc") args.emplace_back("/cbc");
        const ProcessResult run = Vorrel(args, passphrase + "\n");
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.err, "");
        const std::vector<uint8_t> plain = test::ReadFileBytes(sample_dir + "/" + sample.plain);
        // Each number is done * 100 / file size, rounded down, and the file is 16 bytes longer
        // than its plaintext. For 40000 bytes the first slice gives 3276800 / 40016 = 81 and the
        // second 4000000 / 40016 = 99; 100 is not reached because of those 16 bytes. The 56 is
        // what a 21-byte text gives: 2100 / 37.
        EXPECT_EQ(run.out, std::string(kPrompt) + (plain.size() == 40000 ? "81\n99\n" : "56\n"));
        // Cuts the four characters of ".enc" to get the output name.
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
    // One byte gives 100 / 17 = 5 and 8 bytes give 800 / 24 = 33. An empty body still prints one
    // line. A body of exactly 32768 bytes prints 99 twice, because only a slice shorter than 32768
    // ends the loop, and here that is an empty one.
    std::vector<Case> cases = {
        {0, {"0"}}, {1, {"5"}}, {8, {"33"}}, {32768, {"99", "99"}}, {40000, {"81", "99"}},
    };
    // A few MB: one line per 32768-byte slice, floor(done * 100 / size).
    const std::size_t large = 3 * 1024 * 1024 + 123;
    Case big{large, {}};
    // Rebuilds the expected lines by the same rule: stop after the first short slice. 3 MiB + 123
    // bytes make 96 full slices and one of 123 bytes, so 97 lines.
    for (std::size_t done = 0;;) {
        const std::size_t step = std::min<std::size_t>(32768, large - done);
        done += step;
        big.lines.push_back(std::to_string(done * 100 / (large + 16)));
        if (step < 32768) break;
    }
    cases.push_back(big);
    for (const Case& c : cases) {
        // Both modes share the expected lines, as the file has the same length in each.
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

// Runs the command once per row and compares the exit code and both output streams exactly. The
// rows use 0 for success, 1 when the output cannot be created, 2 when the input cannot be opened,
// 3 for an unknown cipher option and 4 for a passphrase that does not fit. A row with a code other
// than 0 must also leave the folder as it was.
TEST(CommandTest, FailureRows) {
    struct Case {
        std::string name;
        std::vector<std::string> args;  // "@" stands for the folder
        int code;
        std::string out;
        std::string err;
        std::optional<std::string> input = "right\n";  // standard input; none: descriptor 0 closed
        int32_t sealed_id = 5;                         // in.txt.enc: 150 bytes under this cipher
        std::string sealed_with = "right";
        std::optional<std::size_t> cut_to = std::nullopt;  // in.txt.enc shortened to this many bytes
    };
    // A std::string copy, because two character pointers cannot be joined with +.
    const std::string prompt = kPrompt;
    // After a wrong passphrase, a hint on what else may be wrong; from a pipe a replaced file is named.
    const std::string wrong =
        "ERROR: Incorrect passphrase\nvorrel: the option or /cbc may be wrong; vorrel-identify @/in.txt.enc finds "
        "them\n";
    // Expected in each successful row, since in.txt is put in the folder before the run and the
    // output therefore replaces a file.
    const std::string replaced = "vorrel: replaced '@/in.txt'\n";
    const std::string unknown = "ERROR: Unknown cipher. Please check it\n";
    // The original messages on standard output and standard error stay; the system's reason follows.
    std::vector<Case> cases = {
        {"wrong mode", {"@/in.txt.enc", "/blowfish", "/cbc"}, 4, kPrompt, wrong},
        {"upper-case /CBC is CFB", {"@/in.txt.enc", "/blowfish", "/CBC"}, 0, prompt + "90\n", replaced},  // 150*100/166
        {"missing input",
         {"@/none.enc", "/blowfish"},
         2,
         "",
         "ERROR: Infile file doesn't exist\nvorrel: cannot open '@/none.enc': No such file or directory\n"},
        {"input is a folder",
         {"@", "/blowfish"},
         2,
         "",
         "ERROR: Infile file doesn't exist\nvorrel: cannot open '@': Is a directory\n"},
        // Refused before the passphrase is asked.
        {"capital option", {"@/in.txt.enc", "/Blowfish"}, 3, "", unknown},
        {"/cbc as cipher", {"@/in.txt.enc", "/cbc"}, 3, "", unknown},
        {"/rc6", {"@/in.txt.enc", "/rc6"}, 3, "", unknown},
        {"/idea", {"@/in.txt.enc", "/idea"}, 3, "", unknown},
        {"no .enc in the name",
         {"@/plain.txt", "/blowfish"},
         1,
         prompt + "Exception EFCreateError: Cannot create file \n",
         "vorrel: cannot create '': No such file or directory\n"},
        {"output is a folder",
         {"@/sub.enc", "/blowfish"},
         1,
         prompt + "Exception EFCreateError: Cannot create file @/sub\n",
         "vorrel: cannot create '@/sub': Is a directory\n"},
        // The output name links below a plain file, so the temporary file cannot be made beside its target.
        {"output's parent is a plain file",
         {"@/link.enc", "/blowfish"},
         1,
         prompt + "Exception EFCreateError: Cannot create file @/link\n",
         "vorrel: cannot create '@/link': Not a directory\n"},
        {.name = "standard input at its end",
         .args = {"@/in.txt.enc", "/blowfish"},
         .code = 4,
         .out = kPrompt,
         .err = wrong,
         .input = ""},
        {.name = "standard input at its end, sealed with the empty passphrase",
         .args = {"@/in.txt.enc", "/blowfish"},
         .code = 0,
         .out = prompt + "90\n",
         .err = replaced,
         .input = "",
         .sealed_with = ""},
        // A closed descriptor 0 is taken by the null device at start, so it reads as an empty line.
        {.name = "standard input closed",
         .args = {"@/in.txt.enc", "/blowfish"},
         .code = 4,
         .out = kPrompt,
         .err = wrong,
         .input = std::nullopt},
        {.name = "standard input closed, sealed with the empty passphrase",
         .args = {"@/in.txt.enc", "/blowfish"},
         .code = 0,
         .out = prompt + "90\n",
         .err = replaced,
         .input = std::nullopt,
         .sealed_with = ""},
    };
    // A 1 MiB passphrase on one line is used whole: its last byte decides.
    std::string long_passphrase(1 << 20, 'x');
    // A running alphabet instead of one repeated letter, so that a lost or swapped piece changes
    // the passphrase as well as its length or order.
    for (std::size_t i = 0; i < long_passphrase.size(); ++i) long_passphrase[i] = static_cast<char>('a' + i % 26);
    std::string long_wrong = long_passphrase;
    // The exclamation mark is outside a to z, so it differs from the byte it replaces, and the two
    // passphrases agree in the 1048575 bytes before it.
    long_wrong.back() = '!';
    cases.push_back({.name = "1 MiB passphrase",
                     .args = {"@/in.txt.enc", "/blowfish"},
                     .code = 0,
                     .out = prompt + "90\n",
                     .err = replaced,
                     .input = long_passphrase + "\n",
                     .sealed_with = long_passphrase});
    cases.push_back({.name = "1 MiB passphrase, last byte wrong",
                     .args = {"@/in.txt.enc", "/blowfish"},
                     .code = 4,
                     .out = kPrompt,
                     .err = wrong,
                     .input = long_wrong + "\n",
                     .sealed_with = long_passphrase});
    // A wrong passphrase for every option.
    const std::vector<std::pair<const char*, int32_t>> cipher_options = {
        {"/blowfish", 5}, {"/cast128", 7}, {"/cast256", 15}, {"/des", 23},  {"/gost", 8}, {"/ice", 20},
        {"/mars", 13},    {"/misty1", 11}, {"/rc2", 1},      {"/rc4", 19},  {"/rc5", 3},  {"/rijndael", 9},
        {"/twofish", 6},  {"/ice2", 22},   {"/thinice", 21}, {"/3des", 24},
    };
    // Each file is sealed under the id that belongs to the option, so exit code 4 comes from the
    // passphrase and not from a mismatched cipher. A new option needs its id in the list above.
    for (const auto& [option, id] : cipher_options) {
        cases.push_back({.name = std::string("wrong passphrase ") + option,
                         .args = {"@/in.txt.enc", option},
                         .code = 4,
                         .out = kPrompt,
                         .err = wrong,
                         .input = "wrong\n",
                         .sealed_id = id});
    }
    // Empty and truncated inputs: the missing verifier bytes are zero, and the passphrase fails.
    for (std::size_t n = 0; n < 16; ++n) {
        // These rows keep the default input, the right passphrase, so the shortened file alone
        // causes the refusal. All 16 lengths end inside the first 16 bytes, before any of the
        // body.
        cases.push_back({.name = std::to_string(n) + "-byte input",
                         .args = {"@/in.txt.enc", "/blowfish"},
                         .code = 4,
                         .out = kPrompt,
                         .err = wrong,
                         .cut_to = n});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // The body is 150 bytes and the file 166, which is where the 90 in the successful rows
        // comes from.
        std::vector<uint8_t> sealed = test::EncryptedFile(c.sealed_id, false, c.sealed_with, test::Pattern(150));
        if (c.cut_to) sealed.resize(*c.cut_to);
        test::WriteFileBytes(dir / "in.txt.enc", sealed);
        // The same sealed bytes under a name without .enc: the passphrase passes, and the run gets
        // as far as creating its output.
        test::WriteFileBytes(dir / "plain.txt", sealed);
        test::WriteFileBytes(dir / "sub.enc", sealed);
        test::WriteFileBytes(dir / "link.enc", sealed);
        // Takes the output name of sub.enc, so that creating the output there must fail.
        std::filesystem::create_directory(dir / "sub");
        // The link's target lies below plain.txt, a regular file, so resolving it ends in "Not a
        // directory".
        std::filesystem::create_symlink("plain.txt/out", dir / "link");
        // An existing output with known contents shows whether a failing run has touched it.
        test::WriteFileBytes(dir / "in.txt", Bytes("keep me"));
        auto expand = [&](std::string s) {
            // Each search starts again at the front, so the folder's path itself must hold no "@",
            // or the loop would not end.
            for (auto at = s.find('@'); at != std::string::npos; at = s.find('@')) s.replace(at, 1, dir.Path());
            return s;
        };
        std::vector<std::string> args;
        for (const std::string& a : c.args) args.push_back(expand(a));
        test::ProcessOptions options;
        // No input closes descriptor 0 in the child, while an empty string gives it an open pipe
        // that is at its end; the rows test these as separate cases.
        options.close_stdin = !c.input.has_value();
        // Listed after the set-up and before the run, so that a leftover temporary file or a
        // removed entry shows in the comparison.
        const auto before = dir.List();
        const ProcessResult run = Vorrel(args, c.input.value_or(""), options);
        EXPECT_EQ(run.exit_code, c.code);
        EXPECT_EQ(run.out, expand(c.out));
        EXPECT_EQ(run.err, expand(c.err));
        if (c.code == 0) {
            EXPECT_TRUE(test::ReadFileBytes(dir / "in.txt") == test::Pattern(150)) << "plaintext differs";
        } else {
            EXPECT_EQ(dir.List(), before) << "nothing created or removed";
            EXPECT_TRUE(test::ReadFileBytes(dir / "in.txt") == Bytes("keep me"));
        }
    }
}

// The argument count is checked ahead of everything else: x.enc does not exist, yet the run prints
// the usage instead of a missing-file error, and it never asks for the passphrase.
TEST(CommandTest, TooFewArgumentsPrintTheUsage) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"x.enc"}}) {
        const ProcessResult run = Vorrel(args, "");
        EXPECT_EQ(run.exit_code, 1);
        // Pins the length of the usage text, so a line added to or removed from it has to be
        // changed here as well.
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 22);
        EXPECT_NE(run.out.find("ERROR:the correct syntax is: vorrel file.ext.enc /crypter [/cbc]\n"),
                  std::string::npos);
        EXPECT_EQ(run.out.find(kPrompt), std::string::npos);
    }
}

// The file-size limit ends the write like a full disk: the command ignores SIGXFSZ itself (the child
// starts with its default action, which would end it with 153).
TEST(CommandTest, FullDiskLeavesNoTemporaryFileAndTheOldOutputIntact) {
    TempDir dir;
    test::WriteFileBytes(dir / "big.bin.enc", test::EncryptedFile(5, false, "p", test::Pattern(300000)));
    test::WriteFileBytes(dir / "big.bin", Bytes("previous contents"));
    test::ProcessOptions options;
    // The limit falls inside the fourth slice: three slices are 98304 bytes and four are 131072.
    // Output has therefore begun when the write fails.
    options.file_size_limit = 100000;
    const ProcessResult run = Vorrel({dir / "big.bin.enc", "/blowfish"}, "p\n", options);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.out.find("Exception EStreamError: Stream write error\n"), std::string::npos) << run.out;
    // The two names that were there before are the only ones left, so the partial output is gone.
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"big.bin", "big.bin.enc"}));
    EXPECT_TRUE(test::ReadFileBytes(dir / "big.bin") == Bytes("previous contents"));
}

// Opens the writing end once the command has opened its reading end (a plain open would block forever
// if the command never got there).
int OpenFifoWriter(const std::string& path) {
    // Tries for about ten seconds, 1000 times 10 ms, then gives up with -1, which the caller
    // asserts against.
    for (int i = 0; i < 1000; ++i) {
        // With O_NONBLOCK, opening a FIFO for writing fails at once with ENXIO while nobody has it
        // open for reading; other errors are final and end the loop.
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            // Clears O_NONBLOCK again, so that the caller's large write waits for room instead of
            // stopping short.
            fcntl(fd, F_SETFL, 0);
            return fd;
        }
        if (errno != ENXIO) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

TEST(CommandTest, SignalDuringTheBodyRemovesTheTemporaryFileAndKeepsTheOldOutput) {
    const std::vector<uint8_t> sealed = test::EncryptedFile(5, false, "p", test::Pattern(100000));
    for (int signal_number : test::TerminatingSignals()) {
        SCOPED_TRACE(strsignal(signal_number));
        TempDir dir;
        // A FIFO as the input lets the test decide how much the command can read and so hold it in
        // the middle of the body.
        ASSERT_EQ(mkfifo((dir / "in.bin.enc").c_str(), 0600), 0);
        test::WriteFileBytes(dir / "in.bin", Bytes("previous contents"));
        test::RunningProcess run({VORREL_BINARY, dir / "in.bin.enc", "/blowfish"}, "p\n");
        // Held open and fed one slice and a bit: the command waits inside the body for the rest.
        const int writer = OpenFifoWriter(dir / "in.bin.enc");
        ASSERT_GE(writer, 0);
        // 16 bytes in front, one full slice of 32768 and 7232 more: the first slice can be
        // decrypted, and the second stays incomplete for as long as the writer is open.
        const std::size_t fed = 16 + 40000;
        ASSERT_EQ(write(writer, sealed.data(), fed), static_cast<ssize_t>(fed));
        // The progress line proves that the first slice is done, so the signal arrives within the
        // body and not during start-up.
        ASSERT_TRUE(run.WaitForOutput(std::string(kPrompt) + "0\n"));
        // The body goes to a file with no name yet, so a killed run could leave nothing behind either.
        EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.bin", "in.bin.enc"}));
        run.Signal(signal_number);
        const ProcessResult result = run.Wait();
        // Closed only after the command has ended; closing it earlier would give the command an
        // end of file, and it could finish by itself instead of by the signal.
        close(writer);
        // The shell's convention for death by a signal; SIGTERM, number 15, gives 143.
        EXPECT_EQ(result.exit_code, 128 + signal_number);
        EXPECT_EQ(result.out, std::string(kPrompt) + "0\n");
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.bin", "in.bin.enc"})) << "temporary file removed";
        EXPECT_TRUE(test::ReadFileBytes(dir / "in.bin") == Bytes("previous contents"));
    }
}

TEST(CommandTest, OutputModesAndSymbolicLinks) {
    TempDir dir;
    const std::vector<uint8_t> plain = test::Pattern(1000);
    test::WriteFileBytes(dir / "a.txt.enc", test::EncryptedFile(5, false, "p", plain));
    // The keyword is needed, since the function stat hides the type of the same name.
    struct stat info {};

    test::ProcessOptions options;
    // 027 takes write from the group and everything from others: 0666 becomes 0640.
    options.umask_value = 027;
    ASSERT_EQ(Vorrel({dir / "a.txt.enc", "/blowfish"}, "p\n", options).exit_code, 0);
    ASSERT_EQ(stat((dir / "a.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640U) << "a new file: 0666 less the umask";

    // An unusual mode that a common umask would not produce, so finding it again shows it was
    // carried over from the replaced file.
    chmod((dir / "a.txt").c_str(), 0604);
    ASSERT_EQ(Vorrel({dir / "a.txt.enc", "/blowfish"}, "p\n").exit_code, 0);
    ASSERT_EQ(stat((dir / "a.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0604U) << "a replaced file keeps its mode";

    // The output name is a link: the link's target is replaced and the link stays.
    TempDir elsewhere;
    test::WriteFileBytes(elsewhere / "target.txt", Bytes("old"));
    // The output name comes from the input name, so the input is copied to link.txt.enc to make
    // the command write to link.txt.
    std::filesystem::copy_file(dir / "a.txt.enc", dir / "link.txt.enc");
    std::filesystem::create_symlink(elsewhere / "target.txt", dir / "link.txt");
    ASSERT_EQ(Vorrel({dir / "link.txt.enc", "/blowfish"}, "p\n").exit_code, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.txt"));
    EXPECT_TRUE(test::ReadFileBytes(elsewhere / "target.txt") == plain);
    // The target's folder is listed as well, as a temporary file made beside the target would be
    // left there and not next to the link.
    EXPECT_EQ(elsewhere.List(), (std::vector<std::string>{"target.txt"}));
}

// Without room for its threads (here a small address space) a large body runs on the one thread instead:
// the same plaintext and lines, not a failure.
TEST(CommandTest, ALargeInputWithoutRoomForThreadsIsDecryptedOnOne) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    // This check has an #if of its own because a preprocessor without __has_feature could not
    // parse the call, even behind a defined() test on the same line.
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
#endif
    TempDir dir;
    // 17 MiB and 5 bytes are 544 full slices and a short one, so 545 progress lines are expected.
    const std::vector<uint8_t> plain = test::Pattern((std::size_t{17} << 20) + 5);
    test::WriteFileBytes(dir / "big.bin.enc", test::EncryptedFile(5, false, "pass phrase", plain));
    // 30 MB: the program and its buffers fit, a few threads' stacks do not.
    const ProcessResult run = test::RunProcess(
        {"/bin/sh", "-c", "ulimit -v 30000 && exec \"$0\" \"$@\"", VORREL_BINARY, dir / "big.bin.enc", "/blowfish"},
        "pass phrase\n");
    // The shell uses exec, so once the limit is set this is the command's own exit code. Asserted,
    // because the checks below mean nothing after a failed run.
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_TRUE(test::ReadFileBytes(dir / "big.bin") == plain);
    std::string lines;
    // The same rule as for the smaller sizes, with the 16 extra bytes in the divisor. The lines
    // must come out in order and complete, whichever way the body was processed.
    for (std::size_t done = 0;;) {
        const std::size_t step = std::min<std::size_t>(32768, plain.size() - done);
        done += step;
        lines += std::to_string(done * 100 / (plain.size() + 16)) + "\n";
        if (step < 32768) break;
    }
    EXPECT_EQ(run.out, kPrompt + lines);
}

}  // namespace
}  // namespace vorrel
