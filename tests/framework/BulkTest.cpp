// The multi-block paths against one block at a time: every registered block cipher's EncryptBlocks and
// DecryptBlocks, and bulk CBC and block-CFB decryption with its partial final block and ChainBlock.
#include <gtest/gtest.h>

#include <random>

#include "ciphers/DES.h"
#include "ciphers/DESBitslice.h"
#include "framework/Helpers.h"
#include "framework/Registry.h"
#include "support/CpuFlags.h"
#include "support/Kat.h"

namespace vorrel {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Random(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes out(n);
    for (auto& b : out) b = static_cast<uint8_t>(rng());
    return out;
}

// The mode table one block at a time, through EncryptBlock and DecryptBlock only; v is ChainBlock.
Bytes ModelDecrypt(TCF_blockcipher& single, TCF_ciphermode mode, const Bytes& in, Bytes& v) {
    const std::size_t bb = v.size();
    Bytes out(in.size()), t(bb);
    std::size_t at = 0;
    for (; at + bb <= in.size(); at += bb) {
        const Bytes i(in.begin() + static_cast<std::ptrdiff_t>(at), in.begin() + static_cast<std::ptrdiff_t>(at + bb));
        if (mode == cmCBC) {
            single.DecryptBlock(i.data(), t.data());
        } else {
            single.EncryptBlock(v.data(), t.data());
        }
        for (std::size_t k = 0; k < bb; ++k) out[at + k] = static_cast<uint8_t>((mode == cmCBC ? t[k] ^ v[k] : t[k] ^ i[k]));
        v = i;
    }
    if (at < in.size()) {
        single.EncryptBlock(v.data(), v.data());
        for (std::size_t k = 0; at + k < in.size(); ++k) out[at + k] = static_cast<uint8_t>(in[at + k] ^ v[k]);
    }
    return out;
}

struct Keyed {
    std::unique_ptr<TCF_blockcipher> bulk, single;
};

// Two instances of the class keyed alike from a random key of `bits` (default: its largest size, at most 256).
Keyed KeyPair(const TCF_cipherinfo& info, unsigned seed, int32_t bits = 0) {
    Keyed pair{test::CreateBlockCipher(info.Id), test::CreateBlockCipher(info.Id)};
    if (bits == 0) bits = info.ClassRef->GetMaxKeySize() < 256 ? info.ClassRef->GetMaxKeySize() : 256;
    const Bytes key = Random(static_cast<std::size_t>(bits / 8), seed);
    pair.bulk->Init(key.data(), bits, nullptr);
    pair.single->Init(key.data(), bits, nullptr);
    return pair;
}

template <typename Visit>
void ForEveryBlockCipher(Visit visit) {
    int visited = 0;
    for (const TCF_cipherinfo* info = CipherRegistryHead(); info != nullptr; info = info->Next) {
        if (!info->IsBlockCipher) continue;
        SCOPED_TRACE(info->Name);
        visit(*info);
        ++visited;
    }
    EXPECT_GE(visited, 16);
}

// Every key-size class an algorithm has (round counts and schedule forms change with it: CAST-128 below
// 81 bits, Rijndael at 128, 192 and 256, two- and three-key Triple DES, the largest key).
// Sizes the algorithm refuses are left out; its largest is always in.
std::vector<int32_t> KeySizeClasses(const TCF_cipherinfo& info) {
    std::vector<int32_t> sizes;
    const int32_t max = info.ClassRef->GetMaxKeySize();
    const Bytes key(static_cast<std::size_t>(max / 8), 0x5C);
    for (int32_t bits : {8, 40, 64, 80, 128, 160, 192, 256}) {
        if (bits >= max) continue;
        try {
            test::CreateBlockCipher(info.Id)->Init(key.data(), bits, nullptr);
            sizes.push_back(bits);
        } catch (const Exception&) {
        }
    }
    sizes.push_back(max);
    return sizes;
}

TEST(BulkTest, BlocksCallsEqualOneBlockAtATime) {
    test::RegistryFixture registry;
    ForEveryBlockCipher([](const TCF_cipherinfo& info) {
        for (int32_t bits : KeySizeClasses(info)) {
            SCOPED_TRACE(::testing::Message() << bits << "-bit key");
            Keyed c = KeyPair(info, static_cast<unsigned>(info.Id + bits), bits);
            const auto bb = static_cast<std::size_t>(c.bulk->BlockBytes());
            // Counts around every lane width an algorithm might use, and one larger than any.
            for (std::size_t n : {0U, 1U, 2U, 3U, 4U, 5U, 7U, 8U, 9U, 15U, 16U, 17U, 33U, 70U}) {
                SCOPED_TRACE(n);
                const Bytes in = Random(n * bb, static_cast<unsigned>(n * 31 + bb));
                Bytes enc_want(in.size()), dec_want(in.size());
                for (std::size_t i = 0; i < n; ++i) {
                    c.single->EncryptBlock(in.data() + i * bb, enc_want.data() + i * bb);
                    c.single->DecryptBlock(in.data() + i * bb, dec_want.data() + i * bb);
                }
                Bytes out(in.size(), 0xA5), in_place = in;
                c.bulk->EncryptBlocks(in.data(), out.data(), n);
                EXPECT_EQ(test::ToHex(out), test::ToHex(enc_want)) << "EncryptBlocks";
                c.bulk->EncryptBlocks(in_place.data(), in_place.data(), n);
                EXPECT_EQ(test::ToHex(in_place), test::ToHex(enc_want)) << "EncryptBlocks in place";
                c.bulk->DecryptBlocks(in.data(), out.data(), n);
                EXPECT_EQ(test::ToHex(out), test::ToHex(dec_want)) << "DecryptBlocks";
                in_place = in;
                c.bulk->DecryptBlocks(in_place.data(), in_place.data(), n);
                EXPECT_EQ(test::ToHex(in_place), test::ToHex(dec_want)) << "DecryptBlocks in place";
            }
        }
    });
}

TEST(BulkTest, CbcAndCfbDecryptionEqualTheBlockByBlockModel) {
    test::RegistryFixture registry;
    ForEveryBlockCipher([](const TCF_cipherinfo& info) {
        Keyed c = KeyPair(info, static_cast<unsigned>(info.Id) + 100);
        const auto bb = static_cast<std::size_t>(c.bulk->BlockBytes());
        const std::size_t run = TCF_blockcipher::kBulkBytes;  // the bulk path's own chunk, and across it
        for (TCF_ciphermode mode : {cmCBC, cmCFBblock}) {
            for (std::size_t size : std::initializer_list<std::size_t>{0, 3, bb, 2 * bb + 5, run - bb, run, run + bb + 1, 3 * run + 7, 8192}) {
                SCOPED_TRACE(::testing::Message() << "mode " << int{mode} << ", " << size << " bytes");
                const Bytes in = Random(size, static_cast<unsigned>(size + mode));
                c.bulk->CipherMode = mode;
                c.bulk->Reset();
                Bytes v(c.single->InitVector(), c.single->InitVector() + bb);
                const Bytes want = ModelDecrypt(*c.single, mode, in, v);

                Bytes out(size, 0xA5);
                c.bulk->Decrypt(in.data(), out.data(), static_cast<int32_t>(size));
                EXPECT_EQ(test::ToHex(out), test::ToHex(want));
                EXPECT_EQ(test::ToHex(c.bulk->ChainBlock(), bb), test::ToHex(v)) << "ChainBlock";

                c.bulk->Reset();
                Bytes in_place = in;
                c.bulk->Decrypt(in_place.data(), in_place.data(), static_cast<int32_t>(size));
                EXPECT_EQ(test::ToHex(in_place), test::ToHex(want)) << "in place";
                EXPECT_EQ(test::ToHex(c.bulk->ChainBlock(), bb), test::ToHex(v)) << "ChainBlock in place";
            }
        }
    });
}

// A class that supplies only the single-block functions: a keyed byte rotation with a position mix.
class ToyBlockCipher final : public TCF_blockcipher {
public:
    ToyBlockCipher() : TCF_blockcipher(nullptr, 64) {}
    int32_t Id() const noexcept override { return 0; }
    std::string Algorithm() const override { return "toy"; }
    int32_t MaxKeySize() const noexcept override { return 64; }
    int32_t BlockSize() const noexcept override { return 64; }
    void Init(const uint8_t* key, int32_t size, const uint8_t* init_vector) override {
        TCF_blockcipher::Init(key, size, init_vector);
        std::copy_n(key, 8, key_);
        ApplyVectorRule(init_vector);
    }
    void EncryptBlock(const uint8_t* in, uint8_t* out) override {
        RequireInitialized();
        uint8_t t[8];
        for (int k = 0; k < 8; ++k) t[(k + 3) % 8] = static_cast<uint8_t>((in[k] ^ key_[k]) + k);
        std::copy_n(t, 8, out);
    }
    void DecryptBlock(const uint8_t* in, uint8_t* out) override {
        RequireInitialized();
        uint8_t t[8];
        for (int k = 0; k < 8; ++k) t[k] = static_cast<uint8_t>(static_cast<uint8_t>(in[(k + 3) % 8] - k) ^ key_[k]);
        std::copy_n(t, 8, out);
    }

private:
    uint8_t key_[8] = {};
};

TEST(BulkTest, AClassWithOnlySingleBlockFunctionsGoesThroughTheDefaultLoop) {
    ToyBlockCipher bulk, single;
    const Bytes key = test::Hex("0f1e2d3c4b5a6978");
    bulk.Init(key.data(), 64, nullptr);
    single.Init(key.data(), 64, nullptr);
    for (TCF_ciphermode mode : {cmCBC, cmCFBblock}) {
        for (std::size_t size : {0U, 8U, 21U, 4096U, 5003U}) {
            SCOPED_TRACE(::testing::Message() << "mode " << int{mode} << ", " << size << " bytes");
            const Bytes in = Random(size, static_cast<unsigned>(size) + 7);
            bulk.CipherMode = mode;
            bulk.Reset();
            Bytes v(single.InitVector(), single.InitVector() + 8);
            const Bytes want = ModelDecrypt(single, mode, in, v);
            Bytes out(size);
            bulk.Decrypt(in.data(), out.data(), static_cast<int32_t>(size));
            EXPECT_EQ(test::ToHex(out), test::ToHex(want));
            EXPECT_EQ(test::ToHex(bulk.ChainBlock(), 8), test::ToHex(v));
        }
    }
    // The toy really is a permutation, so the model above is a decryption of something.
    uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8}, back[8];
    single.EncryptBlock(block, back);
    single.DecryptBlock(back, back);
    EXPECT_EQ(test::ToHex(back, 8), "0102030405060708");
}


// ---- DES and Triple DES bit-sliced on AVX-512: the same blocks as the table path ----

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
        const int32_t id = std::string(file) == "des.txt" ? TCF_des::GetId() : TCF_3des::GetId();
        for (const test::KatRecord& record : test::LoadKat(file)) {
            SCOPED_TRACE(record.Where(file));
            auto cipher = test::CreateBlockCipher(id);
            const Bytes key = test::Hex(record.Get("key"));
            cipher->Init(key.data(), std::stoi(record.Get("bits")), nullptr);
            const Bytes pt = test::Hex(record.Get("pt")), ct = test::Hex(record.Get("ct"));
            for (std::size_t n : {64U, 600U}) {
                Bytes run(8 * n);
                for (std::size_t i = 0; i < n; ++i) std::copy(pt.begin(), pt.end(), run.begin() + static_cast<std::ptrdiff_t>(8 * i));
                cipher->EncryptBlocks(run.data(), run.data(), n);
                auto count_wrong = [&](const Bytes& want) {
                    std::size_t wrong = 0;
                    for (std::size_t i = 0; i < n; ++i)
                        if (!std::equal(want.begin(), want.end(), run.begin() + static_cast<std::ptrdiff_t>(8 * i))) ++wrong;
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
    for (const Case& k : {Case{TCF_des::GetId(), 64}, Case{TCF_des::GetId(), 32}, Case{TCF_3des::GetId(), 128},
                          Case{TCF_3des::GetId(), 192}, Case{TCF_3des::GetId(), 160}}) {
        SCOPED_TRACE(::testing::Message() << "id " << k.id << ", " << k.bits << "-bit key");
        const Bytes key = Random(24, static_cast<unsigned>(k.id * 1000 + k.bits));
        auto sliced = test::CreateBlockCipher(k.id), table = test::CreateBlockCipher(k.id);
        sliced->Init(key.data(), k.bits, nullptr);
        table->Init(key.data(), k.bits, nullptr);
        for (std::size_t n : {63U, 64U, 65U, 127U, 511U, 512U, 513U, 575U, 576U, 1031U}) {
            SCOPED_TRACE(n);
            const Bytes in = Random(8 * n, static_cast<unsigned>(n));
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
            const Bytes in = Random(3 * 8192 + 5, static_cast<unsigned>(mode) + 77);
            sliced->CipherMode = table->CipherMode = mode;
            sliced->Reset();
            table->Reset();
            Bytes want = in, got = in;
            {
                SlicedPath off(false);
                for (std::size_t at = 0; at < in.size(); at += 8192)
                    table->Decrypt(want.data() + at, want.data() + at, static_cast<int32_t>(std::min<std::size_t>(8192, in.size() - at)));
            }
            for (std::size_t at = 0; at < in.size(); at += 8192)
                sliced->Decrypt(got.data() + at, got.data() + at, static_cast<int32_t>(std::min<std::size_t>(8192, in.size() - at)));
            EXPECT_EQ(test::ToHex(got), test::ToHex(want)) << "mode " << int{mode};
        }
    }
}

}  // namespace
}  // namespace vorrel
