// The multi-block defaults and the generic chaining steps, on toy classes that supply only single blocks; every
// registered class's own multi-block paths are held against its single blocks in the contract test.
#include <gtest/gtest.h>

#include "support/BlockCipherChecks.h"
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

}  // namespace
}  // namespace vorrel
