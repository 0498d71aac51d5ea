// The files and random source of the platform this build is for, on real files in a scratch folder: the
// output goes to a temporary file beside the target and replaces it only on Commit; inputs report 64-bit
// sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>

#include "command/platform/Platform.h"
#include "support/Fixtures.h"

namespace vorrel {
namespace {

namespace fs = std::filesystem;

// Gives each test a scratch folder of its own. Names() lists everything in it, so a temporary file
// left behind by the platform shows up as an extra name.
class SystemFilesTest : public ::testing::Test {
protected:
    SystemFilesTest() {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // The test name and a random number keep tests that run at the same time, or a folder left
        // by an aborted run, from sharing files.
        dir_ = fs::temp_directory_path() / ("vorrel-" + name + "-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
    }
    ~SystemFilesTest() override {
        std::error_code ignored;
        // The overload with an error code is used because an exception leaving a destructor would
        // end the program.
        fs::remove_all(dir_, ignored);
    }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
        // Directory iteration has no fixed order, and the tests compare whole lists and use the
        // last name.
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }
    // ASSERT_EQ returns only from this helper, and needs it to return void. The calling test goes
    // on after a short write, with the failure recorded.
    static void WriteAll(Stream& out, const std::vector<uint8_t>& bytes) {
        ASSERT_EQ(out.Write(bytes.data(), bytes.size()), bytes.size());
    }

    std::unique_ptr<Platform> platform_ = CreateSystemPlatform();
    fs::path dir_;
};

TEST_F(SystemFilesTest, OutputReplacesTheTargetOnlyOnCommit) {
    for (const bool existing : {true, false}) {
        SCOPED_TRACE(existing ? "existing target" : "new target");
        fs::remove(Path("out.bin"));
        if (existing) test::WriteFileBytes(Path("out.bin"), Bytes("old contents"));
        const std::vector<uint8_t> plain = test::Pattern(100000);
        {
            std::unique_ptr<OutputFile> out = platform_->CreateOutput(Path("out.bin"));
            WriteAll(*out, plain);
            // A temporary file of a short fixed-length name beside it; on Linux one without a name at all.
            std::vector<std::string> names = Names();
#if !defined(__linux__)
            ASSERT_EQ(names.size(), existing ? 2U : 1U);
            EXPECT_TRUE(std::regex_match(names.front(), std::regex(R"(\.vorrel-[a-z0-9]{8})"))) << names.front();
            names.erase(names.begin());
#endif
            EXPECT_EQ(names, existing ? std::vector<std::string>{"out.bin"} : std::vector<std::string>{});
            if (existing) {
                EXPECT_EQ(test::ReadFileBytes(Path("out.bin")), Bytes("old contents"));
            }
            out->Commit();
        }
        EXPECT_EQ(Names(), std::vector<std::string>{"out.bin"});
        EXPECT_EQ(test::ReadFileBytes(Path("out.bin")), plain);
    }
}

TEST_F(SystemFilesTest, UncommittedOutputLeavesEverythingAsItWas) {
    test::WriteFileBytes(Path("kept.bin"), Bytes("keep"));
    for (const char* name : {"kept.bin", "new.bin"}) {
        SCOPED_TRACE(name);
        std::unique_ptr<OutputFile> out = platform_->CreateOutput(Path(name));
        WriteAll(*out, test::Pattern(50000));
        // Destroying the output without Commit has to delete its temporary file. For kept.bin the
        // old contents stay, and for new.bin no file appears at all.
        out.reset();
        EXPECT_EQ(Names(), std::vector<std::string>{"kept.bin"});
        EXPECT_EQ(test::ReadFileBytes(Path("kept.bin")), Bytes("keep"));
    }
}

TEST_F(SystemFilesTest, NewOutputNeverReplacesAnything) {
    test::WriteFileBytes(Path("taken.enc"), Bytes("keep"));
    EXPECT_THROW((void)platform_->CreateNewOutput(Path("taken.enc")), EFCreateError);
    {
        std::unique_ptr<OutputFile> out = platform_->CreateNewOutput(Path("new.enc"));
        WriteAll(*out, Bytes("written"));
#if defined(__linux__)
        EXPECT_EQ(Names(), std::vector<std::string>{"taken.enc"}) << "nothing named so far";
#else
        EXPECT_EQ(Names().size(), 2U) << "only the temporary file so far";
#endif
        out->Commit();
    }
    {
        std::unique_ptr<OutputFile> out = platform_->CreateNewOutput(Path("late.enc"));
        WriteAll(*out, Bytes("written"));
        test::WriteFileBytes(Path("late.enc"), Bytes("appeared meanwhile"));
        EXPECT_THROW(out->Commit(), EFCreateError);
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{"late.enc", "new.enc", "taken.enc"}));
    EXPECT_EQ(test::ReadFileBytes(Path("taken.enc")), Bytes("keep"));
    EXPECT_EQ(test::ReadFileBytes(Path("new.enc")), Bytes("written"));
    EXPECT_EQ(test::ReadFileBytes(Path("late.enc")), Bytes("appeared meanwhile"));
}

// The output may never be a file the run reads, whatever name reaches it; a read-only file is not
// replaced (root may, as its own writing could).
TEST_F(SystemFilesTest, OutputThatIsTheInputOrReadOnlyIsRefused) {
    test::WriteFileBytes(Path("in.enc"), Bytes("ciphertext"));
    fs::create_hard_link(dir_ / "in.enc", dir_ / "same");
    {
        std::unique_ptr<Stream> in = platform_->OpenInput(Path("in.enc"));
        ASSERT_EQ(in->Size(), 10);
        EXPECT_THROW((void)platform_->CreateOutput(Path("in.enc")), EFCreateError);
        EXPECT_THROW((void)platform_->CreateOutput(Path("same")), EFCreateError);
    }
    EXPECT_EQ(test::ReadFileBytes(Path("in.enc")), Bytes("ciphertext"));
    fs::permissions(dir_ / "in.enc", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // Root may write a read-only file, and so replace it.
    if (!std::ofstream(Path("in.enc"), std::ios::binary | std::ios::app)) {
        EXPECT_THROW((void)platform_->CreateOutput(Path("in.enc")), EFCreateError);
    }
    fs::permissions(dir_ / "in.enc", fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(Names(), (std::vector<std::string>{"in.enc", "same"}));
}

#if defined(_WIN32)
// NUL takes the bytes like a device; the other reserved names (with any extension) are refused; a path past
// the 260-character limit works.
TEST_F(SystemFilesTest, DeviceNamesAndLongPaths) {
    {
        std::unique_ptr<OutputFile> out = platform_->CreateOutput("NUL");
        WriteAll(*out, test::Pattern(1000));
        out->Commit();
    }
    for (const char* name : {"CON", "con.txt", "PRN", "AUX.bin", "COM1", "lpt9.txt"}) {
        EXPECT_THROW((void)platform_->CreateOutput(Path(name)), EFCreateError) << name;
        EXPECT_THROW((void)platform_->CreateNewOutput(Path(name)), EFCreateError) << name;
    }
    EXPECT_EQ(Names(), std::vector<std::string>{});
    const fs::path deep = dir_ / std::string(120, 'a') / std::string(120, 'b');
    fs::create_directories(deep);
    const std::string path = (deep / (std::string(100, 'c') + ".txt")).string();
    ASSERT_GT(path.size(), 300U);
    for (std::size_t round = 0; round < 2; ++round) {  // new, then replaced
        std::unique_ptr<OutputFile> out = platform_->CreateOutput(path);
        WriteAll(*out, test::Pattern(5000 + round));
        out->Commit();
    }
    EXPECT_EQ(test::ReadFileBytes(path), test::Pattern(5001));
    std::unique_ptr<Stream> in = platform_->OpenInput(path);
    EXPECT_EQ(in->Size(), 5001);
}
#endif

TEST_F(SystemFilesTest, RandomBytesFillTheWholeBuffer) {
    std::array<uint8_t, 64> first{}, second{};
    platform_->RandomBytes(first);
    platform_->RandomBytes(second);
    // Two random draws of 64 bytes agree with a chance of 1 in 2^512, so this does not fail by
    // accident. The next check catches a buffer that was left at its initial zeros.
    EXPECT_NE(first, second);
    EXPECT_NE(first, (std::array<uint8_t, 64>{}));
}

TEST_F(SystemFilesTest, RefusedPathsNameThemselvesInTheError) {
    fs::create_directory(dir_ / "folder");
    // Among the refused paths are an existing folder and a file whose parent folder is missing.
    // The message has to repeat the path exactly as it was passed in.
    for (const std::string& path : {std::string(), Path("folder"), Path("no-such-folder/out.bin")}) {
        try {
            (void)platform_->CreateOutput(path);
            ADD_FAILURE() << "created " << path;
        } catch (const EFCreateError& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot create file " + path);
        }
    }
    try {
        (void)platform_->OpenInput(Path("missing.enc"));
        ADD_FAILURE() << "opened a missing file";
    } catch (const EFOpenError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file " + Path("missing.enc"));
    }
    // Refused attempts leave nothing behind, neither a temporary file nor the missing parent
    // folder.
    EXPECT_EQ(Names(), std::vector<std::string>{"folder"});
}

TEST_F(SystemFilesTest, ExistenceCountsFilesButNotFolders) {
    test::WriteFileBytes(Path("file.enc"), Bytes("x"));
    fs::create_directory(dir_ / "folder.enc");
    EXPECT_TRUE(platform_->FileExists(Path("file.enc")));
    EXPECT_FALSE(platform_->FileExists(Path("folder.enc")));
    EXPECT_FALSE(platform_->FileExists(Path("missing.enc")));
    EXPECT_FALSE(platform_->FileExists(""));
}

TEST_F(SystemFilesTest, InputFillsEachPieceAndKnowsItsSize) {
    const std::vector<uint8_t> bytes = test::Pattern(20000);
    test::WriteFileBytes(Path("in.enc"), bytes);
    std::unique_ptr<Stream> in = platform_->OpenInput(Path("in.enc"));
    EXPECT_EQ(in->Size(), 20000);
    std::vector<uint8_t> got(8192);
    std::vector<uint8_t> all;
    std::vector<std::ptrdiff_t> counts;
    // Starts at -1 only to enter the loop. The read that returns 0 is recorded too, so the counts
    // for 20000 bytes are 8192, 8192, 3616 and 0.
    for (std::ptrdiff_t n = -1; n != 0;) {
        n = in->Read(got.data(), got.size());
        // Has to come before the insert, since a negative count would give an end that lies before
        // the beginning.
        ASSERT_GE(n, 0);
        counts.push_back(n);
        all.insert(all.end(), got.begin(), got.begin() + n);
    }
    EXPECT_EQ(counts, (std::vector<std::ptrdiff_t>{8192, 8192, 3616, 0}));
    EXPECT_EQ(all, bytes);
}

// An input cut short after it was opened fails the read at its end; one that grows is read to its end.
TEST_F(SystemFilesTest, InputShorterThanAtOpenFailsTheRead) {
    const std::vector<uint8_t> bytes = test::Pattern(std::size_t{3} << 20);
    for (const std::size_t now : {std::size_t{100000}, std::size_t{4} << 20}) {
        SCOPED_TRACE(now);
        test::WriteFileBytes(Path("in.enc"), bytes);
        std::unique_ptr<Stream> in = platform_->OpenInput(Path("in.enc"));
        fs::resize_file(dir_ / "in.enc", now);
        std::vector<uint8_t> piece(8192);
        std::size_t total = 0;
        std::ptrdiff_t n = 0;
        while ((n = in->Read(piece.data(), piece.size())) > 0) total += static_cast<std::size_t>(n);
        if (now < bytes.size()) {
            EXPECT_EQ(n, -1);
            EXPECT_EQ(total, now / 8192 * 8192) << "the bytes that were there came first";
        } else {
            EXPECT_EQ(n, 0);
            EXPECT_EQ(total, now);
        }
    }
}

TEST_F(SystemFilesTest, SizesBeyondFourGibibytes) {
    // In 32 bits this size would shrink to 48, so a truncated size cannot pass for the right one.
    constexpr std::uintmax_t kSize = (std::uintmax_t{1} << 32) + 48;  // sparse where the file system allows
    { std::ofstream(Path("big.enc"), std::ios::binary).put('\x5A'); }
    // Extending a file fills the new part with zeros, which is why the second byte read below is 0
    // after the 0x5A.
    fs::resize_file(dir_ / "big.enc", kSize);
    std::unique_ptr<Stream> in = platform_->OpenInput(Path("big.enc"));
    EXPECT_EQ(in->Size(), static_cast<int64_t>(kSize));
    std::array<uint8_t, 2> first{};
    EXPECT_EQ(in->Read(first.data(), first.size()), 2);
    EXPECT_EQ(first, (std::array<uint8_t, 2>{0x5A, 0}));
}

}  // namespace
}  // namespace vorrel
