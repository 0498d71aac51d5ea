// vorrel-encrypt's run logic over the fake platform: the independent samples reproduced byte for byte,
// the passphrase dialogue, progress, and every refusal leaving nothing behind.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <tuple>

#include "command/DecryptRun.h"
#include "command/EncryptRun.h"
#include "command/platform/FilesPosix.h"
#include "command/platform/RandomPosix.h"
#include "format/CipherOptions.h"
#include "support/FakePlatform.h"
#include "support/Fixtures.h"
#include "support/Kat.h"
#include "support/Process.h"

namespace vorrel {
namespace {

using test::FakePlatform;

// All three prompts end in a colon, and the progress lines contain none. ProgressLines depends on
// that to find where the dialogue stops.
constexpr const char* kPrompt = "Please insert the encrypt password now:";
constexpr const char* kRepeat = "Please repeat the encrypt password:";
constexpr const char* kConfirm = "The passphrase is empty. Type yes to encrypt without one:";

// What vorrel makes of the file: the plaintext, or nothing when it does not decrypt.
std::optional<std::vector<uint8_t>> DecryptedByVorrel(const std::vector<uint8_t>& sealed, const std::string& option,
                                                      bool cbc, const std::string& passphrase) {
    // A platform of its own keeps the decrypting run away from the files, output and messages that
    // the calling test is still checking.
    FakePlatform fake;
    fake.files["f.enc"] = FakePlatform::File::Holding(sealed);
    fake.passphrase_input = passphrase + "\n";
    std::vector<std::string> args = {"f.enc", option};
    if (cbc) args.emplace_back("/cbc");
    // A failed run gives nullopt, which differs from an empty vector. A 0-byte input that does not
    // decrypt is therefore not mistaken for one that does.
    if (RunDecryptCommand(args, fake) != 0 || fake.files.count("f") == 0) return std::nullopt;
    return fake.files["f"].bytes;
}

class EncryptRunTest : public ::testing::Test {
protected:
    void SetUp() override { Reset("pass phrase\n"); }
    // Replaces the whole fake platform, so anything a test sets on it, such as the terminal flag
    // or a failure, has to come after this call. plain keeps a copy of what in.bin holds, for
    // comparing later.
    void Reset(const std::string& typed, std::size_t plain_size = 100) {
        fake = FakePlatform{};
        fake.passphrase_input = typed;
        // Fixed bytes in place of the random source make a run repeatable: two runs on the same
        // input must give the same file.
        fake.random_bytes = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07, 0x18};
        plain = test::Pattern(plain_size);
        fake.files["in.bin"] = FakePlatform::File::Holding(plain);
    }
    int Run(const std::vector<std::string>& args) { return RunEncryptCommand(args, fake); }
    // Lines written after the last prompt: the progress.
    std::vector<std::string> ProgressLines() const {
        std::vector<std::string> lines;
        // Starts after the last colon: "...now:81\n100\n" leaves "81\n100\n" and gives {"81",
        // "100"}. If nothing was printed after the prompt, no lines come back. Without any colon,
        // npos + 1 wraps to 0 and the whole output is used.
        std::string rest = fake.out.substr(fake.out.rfind(':') + 1);
        // Only text closed by a newline counts as a line; an unfinished remainder is dropped.
        for (auto end = rest.find('\n'); end != std::string::npos; end = rest.find('\n')) {
            lines.push_back(rest.substr(0, end));
            rest.erase(0, end + 1);
        }
        return lines;
    }

    // googletest builds a new fixture object for every test, so this registry lasts for exactly
    // one test and is in place before SetUp runs.
    test::RegistryFixture registry;
    FakePlatform fake;
    std::vector<uint8_t> plain;
};

TEST_F(EncryptRunTest, ReproducesEveryIndependentSampleGivenItsVerifierHalf) {
    const std::string passphrase = test::SamplePassphrase();
    for (const test::SampleEntry& sample : test::SampleManifest()) {
        SCOPED_TRACE(sample.file);
        fake = FakePlatform{};
        fake.passphrase_input = passphrase + "\n";
        // The sample's own bytes take the place of the random draw. With them, the passphrase and
        // the plaintext given, no chance is left in the output, so the file can be compared with
        // the sample byte for byte.
        fake.random_bytes = test::Hex(sample.half_hex);
        fake.files["plain"] =
            FakePlatform::File::Holding(test::ReadFileBytes(std::string(VORREL_SAMPLE_DIR) + "/" + sample.plain));
        std::vector<std::string> args = {"plain", sample.option};
        // A sample with any other mode runs without the option.
        if (sample.mode == "cbc") args.emplace_back("/cbc");
        ASSERT_EQ(Run(args), 0) << fake.err;
        // Checked before the lookup below, because operator[] would add an empty entry for a
        // missing file and report a difference in content instead of a missing output.
        ASSERT_EQ(fake.files.count("plain.enc"), 1U);
        EXPECT_TRUE(fake.files["plain.enc"].bytes ==
                    test::ReadFileBytes(std::string(VORREL_SAMPLE_DIR) + "/" + sample.file))
            << "differs from the sample";
    }
}

TEST_F(EncryptRunTest, ProgressAfterEverySliceOfFour8192BytePieces) {
    struct Case {
        std::size_t size;
        std::vector<std::string> lines;
        std::size_t reads;  // 8192-byte requests: four per slice
    };
    // A line is the bytes done so far as a whole percentage, rounded down: 32768 of 40000 is 81.9
    // and prints 81. A size of exactly 32768 prints 100 twice, since a full slice does not show
    // that the input has ended and a second, empty one follows. An empty input still makes its
    // four requests and prints 0.
    const std::vector<Case> cases = {
        {0, {"0"}, 4},
        {10, {"100"}, 4},
        {32768, {"100", "100"}, 8},
        {40000, {"81", "100"}, 8},
        {100000, {"32", "65", "98", "100"}, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Reset("pass phrase\n", c.size);
        EXPECT_EQ(Run({"in.bin", "/blowfish"}), 0);
        EXPECT_EQ(fake.out.substr(0, fake.out.find(':') + 1), kPrompt) << "one prompt from a pipe";
        EXPECT_EQ(ProgressLines(), c.lines);
        // The size of a request does not shrink near the end of the input: a 10-byte file is still
        // asked for 8192 bytes four times.
        EXPECT_EQ(fake.read_requests, std::vector<std::size_t>(c.reads, 8192));
        EXPECT_EQ(fake.files["in.bin.enc"].bytes.size(), c.size + 16);
        EXPECT_EQ(DecryptedByVorrel(fake.files["in.bin.enc"].bytes, "/blowfish", false, "pass phrase"), plain);
        EXPECT_EQ(fake.messages, std::vector<std::string>{});
        EXPECT_EQ(fake.temp_files_alive, 0);
    }
}

TEST_F(EncryptRunTest, PassphraseIsAskedTwiceOnATerminalAndAnEmptyOneNeedsConfirming) {
    struct Case {
        const char* name;
        bool terminal;
        std::string typed;
        int code;
        // In the order shown. They are joined without separators below, as no newline follows a
        // prompt in the output.
        std::vector<std::string> prompts;
        std::vector<std::string> messages;
        std::string passphrase;  // what the written file opens with
    };
    // The rows with a trailing space and with "Y" show that passphrases are compared untrimmed and
    // that "Y" counts as yes. Input that ends before the answer is a refusal. From a pipe, neither
    // the "yes" after an empty line nor the line "second" has any effect.
    const std::vector<Case> cases = {
        {"typed twice", true, "two words\ntwo words\n", 0, {kPrompt, kRepeat}, {}, "two words"},
        {"typed differently", true, "secret\nsecrets\n", 7, {kPrompt, kRepeat}, {"The passphrases do not match"}, ""},
        {"a trailing space differs",
         true,
         "secret\nsecret \n",
         7,
         {kPrompt, kRepeat},
         {"The passphrases do not match"},
         ""},
        {"empty, confirmed", true, "\n\nyes\n", 0, {kPrompt, kRepeat, kConfirm}, {}, ""},
        {"empty, confirmed with Y", true, "\n\nY\n", 0, {kPrompt, kRepeat, kConfirm}, {}, ""},
        {"empty, declined", true, "\n\nno\n", 8, {kPrompt, kRepeat, kConfirm}, {"Empty passphrase refused"}, ""},
        {"empty, no answer", true, "\n\n", 8, {kPrompt, kRepeat, kConfirm}, {"Empty passphrase refused"}, ""},
        {"empty from a pipe",
         false,
         "\nyes\n",
         8,
         {kPrompt},
         {"Empty passphrase refused: it can be confirmed only on a terminal"},
         ""},
        {"a pipe is read once", false, "first\nsecond\n", 0, {kPrompt}, {}, "first"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset(c.typed);
        // Set after Reset, which would put the flag back to its default.
        fake.input_is_terminal = c.terminal;
        EXPECT_EQ(Run({"in.bin", "/rijndael", "/cbc"}), c.code);
        EXPECT_EQ(fake.messages, c.messages);
        std::string prompts;
        for (const std::string& p : c.prompts) prompts += p;
        if (c.code == 0) {
            // 100 bytes fit in one short slice, so a single line of 100 follows the last prompt.
            EXPECT_EQ(fake.out, prompts + "100\n");
            ASSERT_EQ(fake.files.count("in.bin.enc"), 1U);
            EXPECT_EQ(DecryptedByVorrel(fake.files["in.bin.enc"].bytes, "/rijndael", true, c.passphrase), plain);
        } else {
            EXPECT_EQ(fake.out, prompts);
            EXPECT_EQ(fake.files.count("in.bin.enc"), 0U) << "nothing created";
            EXPECT_EQ(fake.temp_files_alive, 0);
        }
    }
}

TEST_F(EncryptRunTest, RefusalsAndFailuresLeaveEverythingAsItWas) {
    // A row expects either messages or err, not both. Messages hold the text without the "ERROR: "
    // that the executable shows in front of it; err is the complete report of a failed operation.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::function<void(FakePlatform&)> arrange;
        int code;
        std::vector<std::string> messages;
        std::string err;  // the failure report
        // False means the run must be refused before the passphrase is asked for, true that it
        // fails afterwards. An existing output file is found before the prompt, while a folder of
        // that name shows up only when the output is created.
        bool prompted;
    };
    // arrange is called for every row, and calling an empty std::function would throw, so rows
    // with nothing to prepare pass this.
    const auto none = [](FakePlatform&) {};
    const std::vector<Case> cases = {
        {"existing output",
         {"in.bin", "/blowfish"},
         [](FakePlatform& f) {
             f.files["in.bin.enc"] = FakePlatform::File::Holding({'o', 'l', 'd'});
         },
         6,
         {},
         "vorrel-encrypt: cannot create 'in.bin.enc': File exists\n",
         false},
        {"missing input",
         {"none.bin", "/blowfish"},
         none,
         2,
         {},
         "vorrel-encrypt: cannot open 'none.bin': No such file or directory\n",
         false},
        {"input is a folder",
         {"dir", "/blowfish"},
         [](FakePlatform& f) { f.files["dir"].directory = true; },
         2,
         {},
         "vorrel-encrypt: cannot open 'dir': Is a directory\n",
         false},
        {"capital option", {"in.bin", "/Blowfish"}, none, 3, {"Unknown cipher. Please check it"}, "", false},
        {"/cbc as cipher", {"in.bin", "/cbc"}, none, 3, {"Unknown cipher. Please check it"}, "", false},
        {"/idea", {"in.bin", "/idea"}, none, 3, {"Unknown cipher. Please check it"}, "", false},
        {"/rc6", {"in.bin", "/rc6"}, none, 3, {"Unknown cipher. Please check it"}, "", false},
        {"unreadable input",
         {"in.bin", "/blowfish"},
         [](FakePlatform& f) { f.files["in.bin"].unreadable = true; },
         1,
         {},
         "vorrel-encrypt: cannot open 'in.bin': Permission denied\n",
         false},
        {"no random source",
         {"in.bin", "/blowfish"},
         [](FakePlatform& f) { f.random_fails = true; },
         1,
         {},
         "Exception ERandomError: Random source unavailable\n",
         true},
        {"output cannot be created",
         {"in.bin", "/blowfish"},
         [](FakePlatform& f) { f.fail_create = "in.bin.enc"; },
         1,
         {},
         "vorrel-encrypt: cannot create 'in.bin.enc': Permission denied\n",
         true},
        {"output is a folder",
         {"in.bin", "/blowfish"},
         [](FakePlatform& f) { f.files["in.bin.enc"].directory = true; },
         1,
         {},
         "vorrel-encrypt: cannot create 'in.bin.enc': Is a directory\n",
         true},
        {"read fails part-way",
         {"in.bin", "/blowfish"},
         [](FakePlatform& f) { f.files["in.bin"].fail_read_at = 20000; },
         1,
         {},
         "vorrel-encrypt: cannot read 'in.bin': Input/output error\n",
         true},
        {"disk full",
         {"in.bin", "/blowfish"},
         [](FakePlatform& f) { f.fail_write_at = 20000; },
         1,
         {},
         "vorrel-encrypt: cannot write 'in.bin.enc': No space left on device\n",
         true},
        {"disk full at the verifier",
         {"in.bin", "/rc4"},
         [](FakePlatform& f) { f.fail_write_at = 10; },
         1,
         {},
         "vorrel-encrypt: cannot write 'in.bin.enc': No space left on device\n",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 50000 bytes make sure that the failures set at 20000 are reached. They also fall inside
        // the first 32768-byte slice, which is why no progress line may appear. The failure at 10
        // comes earlier still, within the 16 bytes in front of the body.
        Reset("pass phrase\n", 50000);
        c.arrange(fake);
        // Copied after arrange, so files the row itself added count as part of the state to be
        // kept.
        const auto before = fake.files;
        EXPECT_EQ(Run(c.args), c.code);
        EXPECT_EQ(fake.messages, c.messages);
        EXPECT_EQ(fake.err, c.err);
        EXPECT_EQ(fake.out, c.prompted ? kPrompt : "") << "no progress line";
        EXPECT_EQ(fake.temp_files_alive, 0);
        // The count is compared before the loop because operator[] in the loop can add entries of
        // its own.
        ASSERT_EQ(fake.files.size(), before.size()) << "nothing created";
        for (const auto& [name, file] : before) EXPECT_EQ(fake.files[name].bytes, file.bytes) << name;
    }
}

TEST_F(EncryptRunTest, TooFewArgumentsPrintTheUsageWithEveryWorkingOption) {
    EXPECT_EQ(Run({"in.bin"}), 1);
    // Compared whole, so the order of the options counts too. The 16 listed are the working ones;
    // /idea and /rc6, which are refused as unknown ciphers, are absent.
    EXPECT_EQ(fake.out,
              "vorrel-encrypt 1.0: encrypts a file in the format vorrel decrypts\n"
              "ERROR:the correct syntax is: vorrel-encrypt file.ext /crypter [/cbc]\n"
              "the option /cbc is optional. A file written with it must be decrypted with it.\n"
              "/cipher -->\n/blowfish\n/cast128\n/cast256\n/des\n/gost\n/ice\n/mars\n/misty1\n/rc2\n/rc4\n/rc5\n"
              "/rijndael\n/twofish\n/ice2\n/thinice\n/3des\n");
    // The error text names the last argument given, and it goes to the error stream while the
    // usage goes to standard output.
    EXPECT_EQ(fake.err,
              "vorrel-encrypt: missing cipher option after 'in.bin'\n"
              "Try 'vorrel-encrypt --help' for more information.\n");
    EXPECT_EQ(fake.files.size(), 1U);
}

// Reading ahead and writing behind around the one encrypting thread gives what the one-threaded loop gives:
// the file, the lines and the end on a signal (at every slice, the last one included) or a failure.
TEST_F(EncryptRunTest, ReadingAheadAndWritingBehindChangeNothing) {
    struct Case {
        std::string name;
        std::size_t size;
        // Left empty in the rows that should succeed. The checks at the end use this to tell which
        // runs must fail.
        std::function<void(FakePlatform&)> arrange;
    };
    std::vector<Case> cases = {
        {"empty", 0, {}}, {"one slice", 32768, {}}, {"two batches and a bit", 4 * 32768 + 7, {}}};
    // Six full slices and a tail of 300 bytes, 196908 bytes together, with one progress line for
    // each of the seven.
    constexpr std::size_t kSize = 6 * 32768 + 300;  // seven lines
    for (int line = 1; line <= 7; ++line) {
        // The line number is captured by value because the function runs long after this loop has
        // ended. 1 + line % 3 gives 2, 3, 1, 2, 3, 1, 2 for the seven lines, so the signals 1 to 3
        // all occur. A signal with the seventh line comes when the whole input is done, and still
        // no output may appear.
        cases.push_back({"signal with line " + std::to_string(line), kSize, [line](FakePlatform& f) {
                             f.signal_after_writes = line;
                             f.signal_number = 1 + line % 3;
                         }});
    }
    // One position each in the first slice, the fourth slice (98309 lies beyond 3 * 32768) and on
    // the last byte of the input.
    for (const std::size_t at : {std::size_t{100}, std::size_t{3 * 32768 + 5}, kSize - 1}) {
        cases.push_back({"read fails at " + std::to_string(at), kSize,
                         [at](FakePlatform& f) { f.files["in.bin"].fail_read_at = at; }});
        cases.push_back(
            {"disk full at " + std::to_string(at), kSize, [at](FakePlatform& f) { f.fail_write_at = 16 + at; }});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Resets everything before each run, the fixed random bytes included; otherwise two runs
        // would give different files whatever the settings. All that a user could notice goes into
        // one tuple, so a single comparison covers it.
        auto run = [&](const BodySettings& settings) {
            Reset("pass phrase\n", c.size);
            if (c.arrange) c.arrange(fake);
            const int code = RunEncryptCommand({"in.bin", "/rijndael", "/cbc"}, fake, settings);
            return std::make_tuple(
                code, fake.out, fake.err,
                fake.files.count("in.bin.enc") != 0 ? fake.files["in.bin.enc"].bytes : std::vector<uint8_t>{},
                fake.temp_files_alive);
        };
        // This run is the reference. Its own result is checked below, and the equality carries
        // those checks over to the other settings.
        const auto one_thread = run(BodySettings{1, 0, UINT64_MAX});
        EXPECT_EQ(run(BodySettings{1, 2, 0}), one_thread);
        EXPECT_EQ(std::get<4>(one_thread), 0);
        if (c.arrange) {
            EXPECT_NE(std::get<0>(one_thread), 0) << "each of these ends the run";
            EXPECT_TRUE(std::get<3>(one_thread).empty()) << "nothing created";
        }
    }
}

TEST_F(EncryptRunTest, SignalsEndTheRunWithNothingCreated) {
    // 100000 bytes would print four lines. The signal comes after the first, so exactly one may
    // appear. The exit code is 128 plus the signal's number, here 143.
    Reset("pass phrase\n", 100000);
    fake.signal_after_writes = 1;
    fake.signal_number = 15;
    EXPECT_EQ(Run({"in.bin", "/blowfish"}), 128 + 15);
    EXPECT_EQ(ProgressLines().size(), 1U);
    EXPECT_EQ(fake.files.count("in.bin.enc"), 0U);
    EXPECT_EQ(fake.temp_files_alive, 0);

    Reset("pass phrase\n");
    // This time the interruption comes while the passphrase is being asked for, so the run ends
    // before any encrypting: 128 + 2 is 130.
    fake.passphrase_interrupted = true;
    fake.signal_after_writes = 0;
    fake.signal_number = 2;
    EXPECT_EQ(Run({"in.bin", "/blowfish"}), 130);
    EXPECT_EQ(fake.files.count("in.bin.enc"), 0U);
    EXPECT_EQ(fake.temp_files_alive, 0);
}

// The ending is added to the whole name, not put in place of an extension, and only one is taken
// off again: "x.enc" becomes "x.enc.enc" and then "x.enc". Upper case, as in "data.TXT", is kept.
TEST(EncryptNamesTest, TheEncryptedNameTurnsBackIntoTheInput) {
    for (const std::string name : {"file.ext", "a/b.txt", "noext", "x.enc", "data.TXT"}) {
        EXPECT_EQ(MakeEncryptedName(name), name + ".enc");
        EXPECT_EQ(MakeOutputName(MakeEncryptedName(name)), name);
    }
}

// The POSIX pieces the executables use for a new output and the verifier.
TEST(EncryptPlatformTest, NewOutputNeverReplacesAnything) {
    test::TempDir dir;
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    test::WriteFileBytes(dir / "taken", old);
    // The link's target does not exist, so a check that follows links would call the name free.
    // The name itself is taken and must be refused.
    ASSERT_EQ(symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str()), 0);
    EXPECT_THROW((void)PosixCreateNewOutput(dir / "taken"), EFCreateError);
    EXPECT_THROW((void)PosixCreateNewOutput(dir / "dangling"), EFCreateError);

    // A file that appears while the output is written wins; the temporary file goes.
    std::unique_ptr<OutputFile> late = PosixCreateNewOutput(dir / "late");
    // Two bytes here against three in the competing file, so the content left at the end shows
    // which of them won.
    ASSERT_EQ(late->Write(old.data(), 2), 2U);
    test::WriteFileBytes(dir / "late", old);
    // The name was free when the output was created, so the clash can only be noticed at Commit,
    // which has to fail and not replace the file.
    EXPECT_THROW(late->Commit(), EFCreateError);
    // Destroying the object is what must clear away the uncommitted temporary file. The listing at
    // the end of the test would show one left over.
    late.reset();
    EXPECT_TRUE(test::ReadFileBytes(dir / "late") == old);

    std::unique_ptr<OutputFile> fresh = PosixCreateNewOutput(dir / "fresh");
    ASSERT_EQ(fresh->Write(old.data(), 3), 3U);
    fresh->Commit();
    fresh.reset();
    EXPECT_TRUE(test::ReadFileBytes(dir / "fresh") == old);
    struct stat info {};
    ASSERT_EQ(stat((dir / "fresh").c_str(), &info), 0);
    // umask has no call that only reads it, so it is set to 0 and put back at once. It belongs to
    // the whole process, and files made in between would get wider permissions.
    const mode_t mask = umask(0);
    umask(mask);
    // A new output gets the permissions of any ordinary new file: with a umask of 022 that is
    // 0644. Tighter ones kept from a temporary file, such as 0600, would fail here.
    EXPECT_EQ(info.st_mode & 0777, 0666U & ~mask);
    // The exact listing also proves that none of the four attempts left a temporary file behind.
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"dangling", "fresh", "late", "taken"}));
}

TEST(EncryptPlatformTest, RandomBytesFillTheBufferAndDiffer) {
    std::array<uint8_t, 32> a{}, b{};
    PosixRandomBytes(a);
    PosixRandomBytes(b);
    EXPECT_NE(a, b) << "two draws of 256 bits agree";
    // Catches a first call that leaves its buffer untouched while the second one fills it, which
    // the comparison of the two draws would let through.
    EXPECT_NE(a, (std::array<uint8_t, 32>{}));
}

}  // namespace
}  // namespace vorrel
