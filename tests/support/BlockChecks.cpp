/*
 * Runs edge cases of keying on a block cipher that the calling test supplies. Each check keys the
 * instance itself, except the unkeyed one, which expects to receive it without a key. Failures are
 * reported through gtest expectations, so a check goes on to its remaining cases. The vector check
 * ends by wiping the cipher and handing it to the unkeyed check, so it leaves the instance
 * unusable until the next Init.
 */
#include "support/BlockChecks.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/Kat.h"

namespace vorrel::test {

void ExpectRefusedSizes(TCF_blockcipher& cipher, int32_t good_size, std::initializer_list<int32_t> sizes) {
    // Eight bytes longer than the largest key, so a refused size a little above the maximum still
    // lies within the buffer: for a maximum of 448 bits it holds 64 bytes, enough for 512.
    const std::vector<uint8_t> key(static_cast<std::size_t>(cipher.MaxKeySize() / 8 + 8), 0x5A);
    for (int32_t size : sizes) {
        // Keyed again for each size, so the final Initialized check shows that the refused Init
        // dropped a working key, not that the instance was unkeyed already.
        cipher.Init(key.data(), good_size, nullptr);
        try {
            cipher.Init(key.data(), size, nullptr);
            ADD_FAILURE() << size << " was accepted";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "Invalid key size") << size;
            // The handler would also take a derived exception, so the class name is compared to
            // pin down the plain type.
            EXPECT_STREQ(e.ClassName(), "Exception") << size;
        }
        EXPECT_FALSE(cipher.Initialized()) << size;
    }
}

void ExpectJunkPastTheKeyIgnored(TCF_blockcipher& cipher, std::initializer_list<PaddedKeyCase> cases) {
    for (const PaddedKeyCase& c : cases) {
        SCOPED_TRACE(c.bits);
        std::vector<uint8_t> key = Hex(c.key_bytes);
        key.resize(static_cast<std::size_t>(cipher.MaxKeySize() / 8), 0xFF);
        const std::vector<uint8_t> pt = Hex(c.pt);
        std::vector<uint8_t> out(pt.size());
        cipher.Init(key.data(), c.bits, nullptr);
        cipher.EncryptBlock(pt.data(), out.data());
        EXPECT_EQ(ToHex(out), c.ct);
    }
}

void ExpectUnkeyedBlocksRefused(TCF_blockcipher& cipher) {
    const std::size_t n = static_cast<std::size_t>(cipher.BlockBytes());
    const std::vector<uint8_t> in(n, 0x11);
    for (bool encrypt : {true, false}) {
        // The fill differs from the 0x11 input, so even a plain copy of the input into out would
        // show.
        std::vector<uint8_t> out(n, 0x22);
        try {
            encrypt ? cipher.EncryptBlock(in.data(), out.data()) : cipher.DecryptBlock(in.data(), out.data());
            ADD_FAILURE() << (encrypt ? "EncryptBlock" : "DecryptBlock") << " ran unkeyed";
        } catch (const ECF_blockcipher& e) {
            EXPECT_STREQ(e.what(), "Cipher not initialized");
        }
        EXPECT_EQ(out, std::vector<uint8_t>(n, 0x22)) << "out was written";
    }
}

void ExpectVectorRuleAndWipe(TCF_blockcipher& cipher, std::string_view passphrase, const std::string& e_zero_hex) {
    const std::size_t n = static_cast<std::size_t>(cipher.BlockBytes());
    cipher.InitFromPassphrase(passphrase);
    EXPECT_EQ(ToHex(cipher.InitVector(), n), e_zero_hex);
    EXPECT_EQ(ToHex(cipher.ChainBlock(), n), e_zero_hex);

    std::vector<uint8_t> given(n);
    // Gives 0x07, 0x38, 0x69 and so on, wrapping modulo 256. No two bytes of a block are equal, so
    // a swapped or repeated byte in the copy shows.
    for (std::size_t i = 0; i < n; ++i) given[i] = static_cast<uint8_t>(0x31 * i + 7);
    const std::vector<uint8_t> key(static_cast<std::size_t>(cipher.MaxKeySize() / 8), 0x5A);
    cipher.Init(key.data(), cipher.MaxKeySize(), given.data());
    EXPECT_EQ(ToHex(cipher.InitVector(), n), ToHex(given));
    EXPECT_EQ(ToHex(cipher.ChainBlock(), n), ToHex(given));

    cipher.Wipe();
    EXPECT_FALSE(cipher.Initialized());
    // Two hex digits for each byte: an 8-byte block compares with 16 f's.
    const std::string all_ff(2 * n, 'f');
    EXPECT_EQ(ToHex(cipher.InitVector(), n), all_ff);
    EXPECT_EQ(ToHex(cipher.ChainBlock(), n), all_ff);
    EXPECT_EQ(ToHex(cipher.TempBlock(), n), all_ff);
    ExpectUnkeyedBlocksRefused(cipher);
}

}  // namespace vorrel::test
