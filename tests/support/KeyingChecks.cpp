#include "support/KeyingChecks.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/Kat.h"

namespace vorrel::test {

namespace {

// The class's largest key; its bytes differ, so no schedule sees a constant key.
std::vector<uint8_t> LargestKey(const TCF_blockcipher& cipher) {
    std::vector<uint8_t> key(static_cast<std::size_t>(cipher.MaxKeySize() / 8));
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(0xC3 ^ i);
    return key;
}

}  // namespace

void ExpectRefusedSizes(TCF_blockcipher& cipher, std::initializer_list<int32_t> sizes) {
    const std::vector<uint8_t> key = LargestKey(cipher);
    for (int32_t size : sizes) {
        SCOPED_TRACE("size " + std::to_string(size));
        cipher.Init(key.data(), cipher.MaxKeySize(), nullptr);
        try {
            cipher.Init(key.data(), size, nullptr);
            ADD_FAILURE() << "accepted";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "Invalid key size");
        }
        EXPECT_FALSE(cipher.Initialized());
    }
}

void ExpectVectorRule(TCF_blockcipher& cipher, const std::string& key, int32_t bits, const std::string& zero_block_ct) {
    const auto block_bytes = static_cast<std::size_t>(cipher.BlockBytes());
    const std::vector<uint8_t> largest = LargestKey(cipher);
    const std::vector<uint8_t> key_bytes = Hex(key);
    cipher.Init(largest.data(), cipher.MaxKeySize(), nullptr);
    cipher.Init(key_bytes.data(), bits, nullptr);
    EXPECT_EQ(ToHex(cipher.InitVector(), block_bytes), zero_block_ct);
    EXPECT_EQ(ToHex(cipher.ChainBlock(), block_bytes), zero_block_ct);

    std::vector<uint8_t> vector(block_bytes);
    for (std::size_t i = 0; i < block_bytes; ++i) vector[i] = static_cast<uint8_t>(0x11 * i);
    cipher.Init(key_bytes.data(), bits, vector.data());
    EXPECT_EQ(ToHex(cipher.InitVector(), block_bytes), ToHex(vector));
    EXPECT_EQ(ToHex(cipher.ChainBlock(), block_bytes), ToHex(vector));
}

void ExpectUnkeyedAfterWipe(TCF_blockcipher& cipher) {
    const auto block_bytes = static_cast<std::size_t>(cipher.BlockBytes());
    const std::vector<uint8_t> key = LargestKey(cipher);
    cipher.Init(key.data(), cipher.MaxKeySize(), nullptr);
    cipher.Wipe();
    EXPECT_FALSE(cipher.Initialized());
    EXPECT_EQ(ToHex(cipher.InitVector(), block_bytes), std::string(2 * block_bytes, 'f'));
    EXPECT_EQ(ToHex(cipher.ChainBlock(), block_bytes), std::string(2 * block_bytes, 'f'));

    std::vector<uint8_t> block(block_bytes);
    try {
        cipher.EncryptBlock(block.data(), block.data());
        ADD_FAILURE() << "EncryptBlock ran unkeyed";
    } catch (const ECF_blockcipher& e) {
        EXPECT_STREQ(e.what(), "Cipher not initialized");
    }
    EXPECT_THROW(cipher.DecryptBlock(block.data(), block.data()), ECF_blockcipher);
    EXPECT_THROW(cipher.Reset(), ECF_blockcipher);
}

std::string EncryptHex(TCF_blockcipher& cipher, const std::string& key, int32_t bits, const std::string& pt) {
    const std::vector<uint8_t> key_bytes = Hex(key);
    const std::vector<uint8_t> in = Hex(pt);
    if (in.size() != static_cast<std::size_t>(cipher.BlockBytes())) {
        ADD_FAILURE() << "pt is not one block: " << pt;
        return {};
    }
    std::vector<uint8_t> out(in.size());
    cipher.Init(key_bytes.data(), bits, nullptr);
    cipher.EncryptBlock(in.data(), out.data());
    return ToHex(out);
}

}  // namespace vorrel::test
