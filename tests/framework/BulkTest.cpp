// The multi-block defaults and the generic chaining steps, on toy classes that supply only single blocks; every
// registered class's own multi-block paths are held against its single blocks in the contract test.
#include <gtest/gtest.h>

#include "ciphers/DES.h"
#include "ciphers/DESBitslice.h"
#include "format/CipherOptions.h"
#include "framework/AlgorithmIds.h"
#include "support/BlockCipherChecks.h"
#include "support/CpuFlags.h"
#include "support/Fixtures.h"
#include "support/Kat.h"

namespace vorrel {
namespace {

// A keyed byte rotation with a position mix, of any block size: a permutation, and nothing more.
template <std::size_t N>
class ToyBlockCipher final : public TCF_blockcipher {
public:
    static constexpr auto kBits = static_cast<int32_t>(8 * N);
    static constexpr TCF_cipherclass kClass{0, "toy", kBits, kBits, {}, nullptr, nullptr};

    ToyBlockCipher() : TCF_blockcipher(nullptr, kClass) {}
    void Init(const uint8_t* key, int32_t size, const uint8_t* init_vector) override {
        TCF_blockcipher::Init(key, size, init_vector);
        std::copy_n(key, N, key_);
        ApplyVectorRule(init_vector);
    }
    void EncryptBlock(const uint8_t* in, uint8_t* out) override {
        RequireInitialized();
        uint8_t t[N];
        for (std::size_t k = 0; k < N; ++k) t[(k + 3) % N] = static_cast<uint8_t>((in[k] ^ key_[k]) + k);
        std::copy_n(t, N, out);
    }
    void DecryptBlock(const uint8_t* in, uint8_t* out) override {
        RequireInitialized();
        uint8_t t[N];
        for (std::size_t k = 0; k < N; ++k)
            t[k] = static_cast<uint8_t>(static_cast<uint8_t>(in[(k + 3) % N] - k) ^ key_[k]);
        std::copy_n(t, N, out);
    }

private:
    uint8_t key_[N] = {};
};

// CBC and block CFB against the mode table one block at a time, encrypting and decrypting, for the block sizes
// the chaining steps specialise (8, 16) and for the generic step (4 and 32 bytes, which no shipped class has).
template <std::size_t N>
void ExpectModesFollowTheTable() {
    SCOPED_TRACE(::testing::Message() << 8 * N << "-bit block");
    ToyBlockCipher<N> bulk, single;
    const std::vector<uint8_t> key = test::RandomBytes(N, 7);
    bulk.Init(key.data(), ToyBlockCipher<N>::kBits, nullptr);
    single.Init(key.data(), ToyBlockCipher<N>::kBits, nullptr);
    const std::size_t bb = N;
    for (TCF_ciphermode mode : {cmCBC, cmCFBblock}) {
        for (std::size_t size : {std::size_t{0}, bb, 3 * bb + 1, std::size_t{4096}, 4096 + 5 * bb + 3}) {
            SCOPED_TRACE(::testing::Message() << "mode " << int{mode} << ", " << size << " bytes");
            const std::vector<uint8_t> plain = test::RandomBytes(size, static_cast<unsigned>(size) + 11);
            bulk.CipherMode = mode;
            bulk.Reset();
            std::vector<uint8_t> cipher(size);
            bulk.Encrypt(plain.data(), cipher.data(), static_cast<int32_t>(size));
            std::vector<uint8_t> v(single.InitVector(), single.InitVector() + bb);
            EXPECT_EQ(test::ToHex(test::ModelDecrypt(single, mode, cipher, v)), test::ToHex(plain))
                << "Encrypt is not the inverse of the table's decryption";

            bulk.Reset();
            std::vector<uint8_t> out(size);
            bulk.Decrypt(cipher.data(), out.data(), static_cast<int32_t>(size));
            EXPECT_EQ(test::ToHex(out), test::ToHex(plain)) << "Decrypt";
            EXPECT_EQ(test::ToHex(bulk.ChainBlock(), bb), test::ToHex(v)) << "ChainBlock";
        }
    }
    test::ExpectBulkEqualsSingleBlocks(bulk, single);
}

TEST(BulkTest, ModesFollowTheTableForEveryBlockSize) {
    ExpectModesFollowTheTable<4>();
    ExpectModesFollowTheTable<8>();
    ExpectModesFollowTheTable<16>();
    ExpectModesFollowTheTable<32>();
}

TEST(BulkTest, TheToyIsAPermutation) {
    ToyBlockCipher<8> toy;
    const std::vector<uint8_t> key = test::Hex("0f1e2d3c4b5a6978");
    toy.Init(key.data(), 64, nullptr);
    uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8}, back[8];
    toy.EncryptBlock(block, back);
    EXPECT_NE(test::ToHex(back, 8), "0102030405060708");
    toy.DecryptBlock(back, back);
    EXPECT_EQ(test::ToHex(back, 8), "0102030405060708");
}

// ---- DES and Triple DES bit-sliced on AVX-512: the same blocks as the table path ----

using Bytes = std::vector<uint8_t>;

// Switches the bit-sliced path for one scope and back on afterwards.
class SlicedPath {
public:
    explicit SlicedPath(bool on) { detail::des_bitslice::EnableForTesting(on); }
    ~SlicedPath() { detail::des_bitslice::EnableForTesting(true); }
    SlicedPath(const SlicedPath&) = delete;
    SlicedPath& operator=(const SlicedPath&) = delete;
};

// The CPU's own report, read apart from the library's detection: where the kernel lists AVX-512F the
// bit-sliced path must be offered and on by default.
TEST(BulkTest, DesSlicedPathIsOfferedWhereTheCpuHasAvx512) {
    const std::optional<bool> flag = test::CpuInfoListsFlag("avx512f");
    if (!flag) GTEST_SKIP() << "no /proc/cpuinfo flags to compare with";
#if defined(_WIN32) || !(defined(__x86_64__) || defined(__i386__))
    const bool listed = false;  // not built there
#else
    const bool listed = *flag;
#endif
    EXPECT_EQ(detail::des_bitslice::Supported(), listed);
    EXPECT_EQ(detail::des_bitslice::Enabled(), listed);
    {
        SlicedPath off(false);
        EXPECT_FALSE(detail::des_bitslice::Enabled());
    }
    EXPECT_EQ(detail::des_bitslice::Enabled(), listed);
}

// Published vectors through whole batches: each record's plaintext repeated over runs that take the sliced
// path (at least 64 blocks, a full batch of 512 and a partial one after it).
TEST(BulkTest, DesSlicedPathGivesTheKnownAnswers) {
    if (!detail::des_bitslice::Supported()) GTEST_SKIP() << "this CPU lacks AVX-512F";
    test::RegistryFixture registry;
    for (const char* file : {"des.txt", "3des.txt"}) {
        const int32_t id = std::string(file) == "des.txt" ? idDES : id3DES;
        for (const test::KatRecord& record : test::LoadKat(file)) {
            SCOPED_TRACE(record.Where(file));
            auto cipher = test::CreateBlockCipher(id);
            const Bytes key = test::Hex(record.Get("key"));
            cipher->Init(key.data(), std::stoi(record.Get("bits")), nullptr);
            const Bytes pt = test::Hex(record.Get("pt")), ct = test::Hex(record.Get("ct"));
            for (std::size_t n : {64U, 600U}) {
                Bytes run(8 * n);
                for (std::size_t i = 0; i < n; ++i)
                    std::copy(pt.begin(), pt.end(), run.begin() + static_cast<std::ptrdiff_t>(8 * i));
                cipher->EncryptBlocks(run.data(), run.data(), n);
                auto count_wrong = [&](const Bytes& want) {
                    std::size_t wrong = 0;
                    for (std::size_t i = 0; i < n; ++i)
                        if (!std::equal(want.begin(), want.end(), run.begin() + static_cast<std::ptrdiff_t>(8 * i)))
                            ++wrong;
                    return wrong;
                };
                EXPECT_EQ(count_wrong(ct), 0U) << n << " blocks encrypted";
                cipher->DecryptBlocks(run.data(), run.data(), n);
                EXPECT_EQ(count_wrong(pt), 0U) << n << " blocks decrypted";
            }
        }
    }
}

// Random keys of every class and random blocks: the sliced path against the table path, in the block
// functions at batch edges and in CBC and block-CFB decryption of the command's 8192-byte calls.
TEST(BulkTest, DesSlicedPathEqualsTheTablePath) {
    if (!detail::des_bitslice::Supported()) GTEST_SKIP() << "this CPU lacks AVX-512F";
    test::RegistryFixture registry;
    struct Case {
        int32_t id, bits;
    };
    for (const Case& k : {Case{idDES, 64}, Case{idDES, 32}, Case{id3DES, 128}, Case{id3DES, 192}, Case{id3DES, 160}}) {
        SCOPED_TRACE(::testing::Message() << "id " << k.id << ", " << k.bits << "-bit key");
        const Bytes key = test::RandomBytes(24, static_cast<unsigned>(k.id * 1000 + k.bits));
        auto sliced = test::CreateBlockCipher(k.id), table = test::CreateBlockCipher(k.id);
        sliced->Init(key.data(), k.bits, nullptr);
        table->Init(key.data(), k.bits, nullptr);
        for (std::size_t n : {63U, 64U, 65U, 127U, 511U, 512U, 513U, 575U, 576U, 1031U}) {
            SCOPED_TRACE(n);
            const Bytes in = test::RandomBytes(8 * n, static_cast<unsigned>(n));
            Bytes want_enc(in.size()), want_dec(in.size()), got = in;
            {
                SlicedPath off(false);
                table->EncryptBlocks(in.data(), want_enc.data(), n);
                table->DecryptBlocks(in.data(), want_dec.data(), n);
            }
            sliced->EncryptBlocks(got.data(), got.data(), n);
            EXPECT_EQ(test::ToHex(got), test::ToHex(want_enc)) << "EncryptBlocks";
            sliced->DecryptBlocks(in.data(), got.data(), n);
            EXPECT_EQ(test::ToHex(got), test::ToHex(want_dec)) << "DecryptBlocks";
        }
        for (TCF_ciphermode mode : {cmCBC, cmCFBblock}) {
            const Bytes in = test::RandomBytes(3 * 8192 + 5, static_cast<unsigned>(mode) + 77);
            sliced->CipherMode = table->CipherMode = mode;
            sliced->Reset();
            table->Reset();
            Bytes want = in, got = in;
            {
                SlicedPath off(false);
                for (std::size_t at = 0; at < in.size(); at += 8192)
                    table->Decrypt(want.data() + at, want.data() + at,
                                   static_cast<int32_t>(std::min<std::size_t>(8192, in.size() - at)));
            }
            for (std::size_t at = 0; at < in.size(); at += 8192)
                sliced->Decrypt(got.data() + at, got.data() + at,
                                static_cast<int32_t>(std::min<std::size_t>(8192, in.size() - at)));
            EXPECT_EQ(test::ToHex(got), test::ToHex(want)) << "mode " << int{mode};
        }
    }
}

// The DES and Triple DES samples (40000-byte bodies run through whole batches) on the sliced path and on
// the tables alone.
TEST(BulkTest, DesSamplesDecryptOnBothPaths) {
    if (!detail::des_bitslice::Supported()) GTEST_SKIP() << "this CPU lacks AVX-512F";
    test::RegistryFixture registry;
    int checked = 0;
    for (const test::SampleEntry& entry : test::SampleManifest()) {
        if (entry.option != "/des" && entry.option != "/3des") continue;
        SCOPED_TRACE(entry.file);
        for (bool sliced : {true, false}) {
            SlicedPath path(sliced);
            auto cipher = test::CreateBlockCipher(SelectCipherId(entry.option));
            EXPECT_EQ(test::DecryptFileBody(*cipher, test::SampleBytes(entry.file), entry.mode == "cbc",
                                            test::SamplePassphrase()),
                      test::SampleBytes(entry.plain))
                << (sliced ? "sliced" : "tables");
        }
        ++checked;
    }
    EXPECT_EQ(checked, 8);
}

}  // namespace
}  // namespace vorrel
