#include "support/BlockCipherChecks.h"

#include <gtest/gtest.h>

#include "support/Kat.h"

namespace vorrel::test {

std::string EncryptHex(TCF_blockcipher& cipher, const std::vector<uint8_t>& plain) {
    std::vector<uint8_t> out(plain.size());
    cipher.EncryptBlock(plain.data(), out.data());
    return ToHex(out);
}

void ExpectRefusedSizes(TCF_blockcipher& cipher, const uint8_t* key, int32_t valid_size,
                        std::initializer_list<int32_t> sizes) {
    for (int32_t size : sizes) {
        cipher.Init(key, valid_size, nullptr);
        try {
            cipher.Init(key, size, nullptr);
            ADD_FAILURE() << size << " accepted";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "Invalid key size") << size;
            EXPECT_STREQ(e.ClassName(), "Exception") << size;
        }
        EXPECT_FALSE(cipher.Initialized()) << size;
    }
}

void ExpectWipeUnkeys(TCF_blockcipher& cipher) {
    ASSERT_TRUE(cipher.Initialized());
    cipher.Wipe();
    EXPECT_FALSE(cipher.Initialized());
    const auto bytes = static_cast<std::size_t>(cipher.BlockBytes());
    const std::string all_ff(2 * bytes, 'f');
    EXPECT_EQ(ToHex(cipher.InitVector(), bytes), all_ff);
    EXPECT_EQ(ToHex(cipher.ChainBlock(), bytes), all_ff);
    EXPECT_EQ(ToHex(cipher.TempBlock(), bytes), all_ff);
    const std::vector<uint8_t> in(bytes, 0x5A);
    std::vector<uint8_t> out(bytes, 0);
    for (auto call : {&TCF_blockcipher::EncryptBlock, &TCF_blockcipher::DecryptBlock}) {
        try {
            (cipher.*call)(in.data(), out.data());
            ADD_FAILURE() << "no exception";
        } catch (const ECF_blockcipher& e) {
            EXPECT_STREQ(e.what(), "Cipher not initialized");
        }
    }
    EXPECT_EQ(ToHex(out), std::string(2 * bytes, '0'));
}

}  // namespace vorrel::test
