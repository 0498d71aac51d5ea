// The cipher base: key-size validation, DecryptStream's pieces and the shared helpers.
#include <gtest/gtest.h>

#include "ciphers/Blowfish.h"
#include "framework/Helpers.h"
#include "framework/Registry.h"
#include "support/Kat.h"

namespace vorrel {
namespace {

// Records every Decrypt call and reverses the bytes' bits, so the output shows what went through.
class CallRecorder final : public TCF_cipher {
public:
    // MaxKeySize is 64 bits here, which sets the upper limit the Init test runs into; a BlockSize
    // of 0 marks a stream cipher.
    static constexpr TCF_cipherclass kClass{0, "recorder", 64, 0, {}, nullptr, nullptr};
    CallRecorder() : TCF_cipher(nullptr, kClass) {}
    void Reset() override {}
    // Complementing is its own inverse, so one routine serves both directions, and encrypt calls
    // land in the same `calls` list.
    void Encrypt(const uint8_t* in, uint8_t* out, int32_t size) override { Decrypt(in, out, size); }
    void Decrypt(const uint8_t* in, uint8_t* out, int32_t size) override {
        // The size is stored before the loop, so a call with 0 bytes still leaves an entry.
        calls.push_back(size);
        for (int32_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(~in[i]);
    }
    std::vector<int32_t> calls;
};

// Hands out at most `limit` bytes per read and records the requests.
class ShortReader final : public Stream {
public:
    ShortReader(std::size_t total, std::size_t limit) : left_(total), limit_(limit) {}
    std::ptrdiff_t Read(uint8_t* buffer, std::size_t n) override {
        requests.push_back(n);
        // The request is already in the list when it is compared, so `fail_at_` counts from 1:
        // FailAt(2) serves the first read and fails the second. The initial -1 turns failure off.
        if (fail_at_ >= 0 && requests.size() == static_cast<std::size_t>(fail_at_)) return -1;
        // When `left_` reaches 0 the count is 0, which signals the end of the data and not an
        // error.
        const std::size_t count = std::min({n, left_, limit_});
        std::fill_n(buffer, count, uint8_t{0x0F});
        left_ -= count;
        return static_cast<std::ptrdiff_t>(count);
    }
    std::size_t Write(const uint8_t*, std::size_t) override { return 0; }
    int64_t Size() const override { return 0; }
    void FailAt(int request) { fail_at_ = request; }
    std::vector<std::size_t> requests;

private:
    std::size_t left_, limit_;
    int fail_at_ = -1;
};

// Reports one byte fewer than it was offered, so a non-empty write looks incomplete, while an
// empty write still counts as done.
class ShortWriter final : public Stream {
public:
    std::ptrdiff_t Read(uint8_t*, std::size_t) override { return -1; }
    std::size_t Write(const uint8_t*, std::size_t n) override { return n == 0 ? 0 : n - 1; }
    int64_t Size() const override { return 0; }
};

TEST(CipherTest, InitRejectsBadSizesAndLeavesTheInstanceUnkeyed) {
    CallRecorder cipher;
    const uint8_t key[16] = {};
    // 0 and -8 are not positive; 68 is a multiple of 4 but exceeds the 64-bit maximum; 130 breaks
    // both rules; 3 is in range but not a multiple of 4.
    for (int32_t size : {0, -8, 130, 68, 3}) {
        // Keying successfully first means the later check proves that the failed Init cleared the
        // keyed state, not that it was never set.
        cipher.Init(key, 64, nullptr);
        ASSERT_TRUE(cipher.Initialized());
        try {
            cipher.Init(key, size, nullptr);
            ADD_FAILURE() << size << " accepted";
        } catch (const ECF_cipher&) {
            // This handler stands before the Exception one so that the more specific class fails
            // the test instead of being accepted there.
            ADD_FAILURE() << "the plain Exception class is expected";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "Invalid key size");
        }
        EXPECT_FALSE(cipher.Initialized()) << size;
    }
    cipher.Init(key, 4, nullptr);  // a multiple of 4 bits passes the base test
    EXPECT_TRUE(cipher.Initialized());
}

TEST(CipherTest, DecryptStreamMakesOneCallPerPieceAndDoesNotStopEarly) {
    struct Case {
        int32_t size;
        std::size_t available;
        int32_t want_total;
        std::vector<std::size_t> want_requests;
        std::vector<int32_t> want_calls;
    };
    // Pieces are at most 8192 bytes. With 10000 available and 32768 wanted, the reads return 8192,
    // 1808, 0 and 0, and the cipher is called for the empty ones too. With 50000 available and
    // 10000 wanted, the last request shrinks to 10000 - 8192 = 1808.
    const std::vector<Case> cases = {
        {32768, 10000, 10000, {8192, 8192, 8192, 8192}, {8192, 1808, 0, 0}},
        {0, 10000, 0, {}, {}},
        {10000, 50000, 10000, {8192, 1808}, {8192, 1808}},
        {32768, 0, 0, {8192, 8192, 8192, 8192}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        CallRecorder cipher;
        ShortReader in(c.available, SIZE_MAX);
        MemoryStream out;
        EXPECT_EQ(cipher.DecryptStream(in, out, c.size), c.want_total);
        EXPECT_EQ(in.requests, c.want_requests);
        EXPECT_EQ(cipher.calls, c.want_calls);
        ASSERT_EQ(out.Bytes().size(), static_cast<std::size_t>(c.want_total));
        // The reader supplies 0x0F, whose complement is 0xF0, so any other value means a byte
        // skipped the cipher or passed it twice.
        for (uint8_t b : out.Bytes()) ASSERT_EQ(b, 0xF0);
    }
}

TEST(CipherTest, DecryptStreamReportsReadAndWriteFailures) {
    CallRecorder cipher;
    // The supply exceeds the 32768 bytes wanted, so only the forced failure can interrupt the
    // stream, after one good piece.
    ShortReader failing(100000, SIZE_MAX);
    failing.FailAt(2);
    MemoryStream out;
    try {
        (void)cipher.DecryptStream(failing, out, 32768);
        ADD_FAILURE() << "no read error";
    } catch (const EStreamError& e) {
        EXPECT_STREQ(e.what(), "Stream read error");
    }
    // The first piece holds 100 bytes and the writer admits to 99, which must raise.
    ShortReader in(100, SIZE_MAX);
    ShortWriter short_writer;
    try {
        (void)cipher.DecryptStream(in, short_writer, 32768);
        ADD_FAILURE() << "no write error";
    } catch (const EStreamError& e) {
        EXPECT_STREQ(e.what(), "Stream write error");
    }
}

TEST(CipherTest, BlockCipherStreamEqualsOneCall) {
    // Decrypting advances an instance's chain, so the streamed and the single call each need their
    // own instance.
    auto a = CreateInstance<TCF_blowfish>();
    auto b = CreateInstance<TCF_blowfish>();
    const uint8_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // 20001 bytes arrive as 8192, 8192 and 3617. Since 8192 is a multiple of the 8-byte block, the
    // cuts fall between blocks, and only the last piece ends in a partial block, of one byte.
    std::vector<uint8_t> data(20001);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31);
    for (TCF_ciphermode mode : {cmCBC, cmCFBblock}) {
        // Keying again restarts the chain, so the second mode does not continue from the first.
        a->Init(key, 64, nullptr);
        b->Init(key, 64, nullptr);
        a->CipherMode = b->CipherMode = mode;
        MemoryStream in(data), out;
        EXPECT_EQ(a->DecryptStream(in, out, 32768), 20001);
        std::vector<uint8_t> whole = data;
        b->Decrypt(whole.data(), whole.data(), static_cast<int32_t>(whole.size()));
        EXPECT_EQ(out.Bytes(), whole) << int{mode};
    }
}

TEST(HelpersTest, RotationsUseTheCountModulo32) {
    EXPECT_EQ(RotateLeft32(0x80000001U, 0), 0x80000001U);
    // The count is reduced to 0 first; in C++ a plain shift of a 32-bit value by 32 is undefined.
    EXPECT_EQ(RotateLeft32(0x80000001U, 32), 0x80000001U);
    EXPECT_EQ(RotateLeft32(0x80000001U, 64), 0x80000001U);
    EXPECT_EQ(RotateLeft32(0x80000001U, 33), 0x00000003U);
    EXPECT_EQ(RotateRight32(0x80000001U, 1), 0xC0000000U);
    EXPECT_EQ(RotateRight32(0x12345678U, 0xFFFFFFE4U), 0x81234567U);  // low five bits: 4
    EXPECT_EQ(RotateLeft16(0x8001, 1), 0x0003);
    EXPECT_EQ(RotateRight16(0x0003, 1), 0x8001);
    // Shifting left by 5 leaves 0x4680 in 16 bits, and the top five bits, 0x1234 >> 11 = 2, wrap
    // round to give 0x4682.
    EXPECT_EQ(RotateLeft16(0x1234, 5), 0x4682);
    EXPECT_EQ(ByteSwap32(0x11223344U), 0x44332211U);
}

TEST(HelpersTest, BytesEqualAndXorBytes) {
    uint8_t a[4] = {1, 2, 3, 4}, b[4] = {9, 2, 3, 4};
    EXPECT_FALSE(BytesEqual(a, b, 4));
    // Skipping the first byte leaves 2, 3, 4 on both sides; the next two checks treat a zero or
    // negative length as equal.
    EXPECT_TRUE(BytesEqual(a + 1, b + 1, 3));
    EXPECT_TRUE(BytesEqual(a, b, 0));
    EXPECT_TRUE(BytesEqual(a, b, -1));
    // The result goes into the first argument: 1 ^ 9 = 8, and the equal bytes cancel to 0.
    XorBytes(a, b, 4);
    EXPECT_EQ(test::ToHex(a, 4), "08000000");
    // Zero and negative counts must leave the buffer alone; a negative count turned unsigned would
    // run far past its end.
    XorBytes(a, b, 0);
    XorBytes(a, b, -3);
    EXPECT_EQ(test::ToHex(a, 4), "08000000");
}

}  // namespace
}  // namespace vorrel
