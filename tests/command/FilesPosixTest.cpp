// The POSIX file streams: large internal reads and writes must hand out and take exactly the bytes of
// the file, whatever the request sizes, and an uncommitted output leaves nothing behind.
#if !defined(_WIN32)
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "command/platform/FilesPosix.h"
#include "support/Fixtures.h"
#include "support/Process.h"

namespace vorrel {
namespace {

class FilesPosixTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("vorrel-files-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    static std::vector<uint8_t> Random(std::size_t n) {
        std::mt19937 rng(77);  // NOLINT(cert-msc32-c,cert-msc51-cpp): a fixed seed, repeats a failure
        std::vector<uint8_t> bytes(n);
        for (auto& b : bytes) b = static_cast<uint8_t>(rng());
        return bytes;
    }

    std::filesystem::path dir;
};

TEST_F(FilesPosixTest, ReadsOfAnySizeGiveTheFileBytesInOrder) {
    const std::vector<uint8_t> bytes = Random((std::size_t{3} << 20) + 12345);
    const std::string path = (dir / "in.enc").string();
    test::WriteFileBytes(path, bytes);
    std::unique_ptr<Stream> in = PosixOpenInput(path);
    EXPECT_EQ(in->Size(), static_cast<int64_t>(bytes.size()));
    // Small pieces, a request larger than the internal buffer, pieces again, and reads past the end.
    const std::vector<std::size_t> requests = {16, 8192, 8192, 5000, std::size_t{2} << 20, 8192, 1, 1 << 20,
                                               8192, 8192};
    std::vector<uint8_t> got;
    for (std::size_t request : requests) {
        std::vector<uint8_t> piece(request);
        const std::ptrdiff_t n = in->Read(piece.data(), request);
        ASSERT_GE(n, 0);
        const std::size_t left = bytes.size() - got.size();
        EXPECT_EQ(static_cast<std::size_t>(n), std::min(request, left)) << "a read fills the request";
        got.insert(got.end(), piece.begin(), piece.begin() + n);
    }
    EXPECT_EQ(got, bytes);
}

TEST_F(FilesPosixTest, WritesReachTheTargetOnlyAtCommit) {
    const std::vector<uint8_t> bytes = Random((std::size_t{5} << 20) + 777);
    const std::string path = (dir / "out.bin").string();
    {
        std::unique_ptr<OutputFile> out = PosixCreateOutput(path);
        std::size_t at = 0;
        for (std::size_t request : {std::size_t{8192}, std::size_t{3} << 20, std::size_t{100}}) {
            ASSERT_EQ(out->Write(bytes.data() + at, request), request);
            at += request;
        }
        for (; at < bytes.size(); at += std::min<std::size_t>(8192, bytes.size() - at))
            ASSERT_EQ(out->Write(bytes.data() + at, std::min<std::size_t>(8192, bytes.size() - at)),
                      std::min<std::size_t>(8192, bytes.size() - at));
        EXPECT_FALSE(std::filesystem::exists(path)) << "nothing under the target name before Commit";
        out->Commit();
    }
    EXPECT_EQ(test::ReadFileBytes(path), bytes);

    {
        std::unique_ptr<OutputFile> abandoned = PosixCreateOutput(path);
        ASSERT_EQ(abandoned->Write(bytes.data(), 4096), 4096U);
    }
    EXPECT_EQ(test::ReadFileBytes(path), bytes) << "an uncommitted output leaves the target as it was";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1)
        << "and no temporary file";
}

// The built command on a file above the parallel size limit: all cores, real files, the written plaintext.
TEST_F(FilesPosixTest, TheCommandDecryptsALargeFileOnAllCores) {
    const std::vector<uint8_t> plain = Random((std::size_t{20} << 20) + 4099);  // ends in a partial block
    const std::string input = (dir / "big.bin.enc").string();
    test::WriteFileBytes(input, test::EncryptedFile(7, true, "secret", plain));  // CAST-128, CBC
    const test::ProcessResult run = test::RunProcess({VORREL_BINARY, input, "/cast128", "/cbc"}, "secret\n");
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_TRUE(test::ReadFileBytes((dir / "big.bin").string()) == plain);
    const std::string& text = run.out;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<std::ptrdiff_t>(plain.size() / 32768 + 1));
    EXPECT_EQ(text.substr(text.size() - 6), "99\n99\n") << "the last lines";
}

}  // namespace
}  // namespace vorrel
#endif
