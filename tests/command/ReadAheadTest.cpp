// Reading ahead on a thread hands out what reading directly would: the same bytes, the same short count at
// the end, and -1 for the same request when a piece fails.
#include <gtest/gtest.h>

#include <random>

#include "command/ReadAhead.h"

namespace vorrel {
namespace {

// A source that fails the read reaching fail_at (counted in bytes), as a file whose later sector is bad.
class Source final : public Stream {
public:
    Source(std::vector<uint8_t> bytes, std::size_t fail_at) : bytes_(std::move(bytes)), fail_at_(fail_at) {}
    std::ptrdiff_t Read(uint8_t* buffer, std::size_t n) override {
        const std::size_t count = std::min(n, bytes_.size() - position_);
        if (count > 0 && position_ + count > fail_at_) return -1;
        std::copy_n(bytes_.data() + position_, count, buffer);
        position_ += count;
        return static_cast<std::ptrdiff_t>(count);
    }
    std::size_t Write(const uint8_t*, std::size_t) override { return 0; }
    int64_t Size() const override { return static_cast<int64_t>(bytes_.size()); }

private:
    std::vector<uint8_t> bytes_;
    std::size_t position_ = 0;
    std::size_t fail_at_;
};

// Each request's count and bytes, until a failure or the end has been seen three times.
std::vector<std::pair<std::ptrdiff_t, std::vector<uint8_t>>> Drain(Stream& stream, std::size_t request) {
    std::vector<std::pair<std::ptrdiff_t, std::vector<uint8_t>>> results;
    int ends = 0;
    while (ends < 3) {
        std::vector<uint8_t> piece(request);
        const std::ptrdiff_t n = stream.Read(piece.data(), request);
        piece.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        results.emplace_back(n, piece);
        if (n < static_cast<std::ptrdiff_t>(request)) ++ends;
        if (n < 0) break;
    }
    return results;
}

TEST(ReadAheadTest, HandsOutWhatDirectReadsWouldIncludingTheEndAndFailures) {
    std::mt19937 rng(31);  // NOLINT(cert-msc32-c,cert-msc51-cpp): a fixed seed, repeats a failure
    std::vector<uint8_t> bytes(200000);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    const std::size_t never = SIZE_MAX;
    struct Case {
        std::size_t size, fail_at, chunk;
    };
    // Ends inside a piece, on a piece, on a chunk; failures in the first chunk, a later one, the last piece.
    const Case cases[] = {{200000, never, 32768}, {196608, never, 32768}, {0, never, 8192},
                          {200000, 5000, 32768},  {200000, 90000, 16384}, {200000, 199999, 65536}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.size << " bytes, failing at " << c.fail_at << ", chunks of "
                                          << c.chunk);
        const std::vector<uint8_t> content(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(c.size));
        Source direct(content, c.fail_at), behind(content, c.fail_at);
        ReadAheadStream ahead(behind, c.chunk, 2);
        EXPECT_EQ(ahead.Size(), static_cast<int64_t>(c.size));
        EXPECT_EQ(Drain(ahead, 8192), Drain(direct, 8192));
    }
}

TEST(ReadAheadTest, StoppingEarlyEndsTheThread) {
    Source source(std::vector<uint8_t>(1 << 20, 7), SIZE_MAX);
    {
        ReadAheadStream ahead(source, 8192, 2);
        uint8_t piece[100];
        EXPECT_EQ(ahead.Read(piece, sizeof(piece)), 100);
    }  // destroyed with the thread waiting for room: it must end, not hang
    SUCCEED();
}

}  // namespace
}  // namespace vorrel
